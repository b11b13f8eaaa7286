#pragma once
// Line writer over a text file: each Write puts an optional time prefix ("d.MM hh:mm:ss: "),
// the text and optionally a line feed through a QTextStream. A file that did not exist gets a
// byte-order mark (for Unicode codecs). A writer with the codec "UTF-8" also takes text that is
// UTF-8 already (WriteUtf8), which goes to the file without the text stream; the two mix in order.
// One owner uses an instance; the file closes with it.

#include <memory>
#include <string>
#include <string_view>

#include <QString>

#include "ESS/ErrorsSubsystem.h"

class QFile;
class QTextStream;

namespace Utils
{
    class TextFileWriter
    {
    public:
        ESS_TYPEDEF(Error);

        // Raises Error "Can't open file <path>" or "Bad codec <name>". An empty codec name keeps
        // the stream's default (the locale's codec).
        // With ownerOnly (files in shared folders): a symbolic link is never followed, a new file
        // is created exclusively with owner-only permissions, and an existing one must be a regular
        // file of this user; anything else cannot be opened.
        TextFileWriter(QString path, bool append, bool flush, bool timePrefix, std::string codecName,
                       bool ownerOnly = false);
        ~TextFileWriter();
        TextFileWriter(const TextFileWriter&) = delete;
        TextFileWriter& operator=(const TextFileWriter&) = delete;

        // True when the stream reported no error after the text (the line feed and the flush
        // are not checked).
        bool Write(const QString& text, bool newLine = true);
        // The same for UTF-8 text, written as it stands (fatal "m_utf8" unless the codec is
        // "UTF-8"). True when the file took the text and, with flushing, the flush succeeded.
        bool WriteUtf8(std::string_view text, bool newLine = true);
        // True while the stream has reported no error, the line feed and the flush of earlier
        // writes included (a failed flush shows here once it has happened).
        bool StatusOk() const;

    private:
        std::unique_ptr<QFile> m_file;
        std::unique_ptr<QTextStream> m_stream;
        bool m_flush;
        QString m_timeFormat;  // empty: no prefix
        bool m_utf8 = false;         // the codec is UTF-8: WriteUtf8 may be used
        bool m_bomPending = false;   // a new file whose byte-order mark is not written yet
        bool m_streamUsed = false;   // the stream may hold text that is not in the file yet
        bool m_directFailed = false; // a write or flush of WriteUtf8 failed
        std::string m_bytes;         // what WriteUtf8 writes at once; its memory serves the next
    };
}

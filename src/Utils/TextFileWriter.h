#pragma once
// Line writer over a text file: each Write puts an optional time prefix ("d.MM hh:mm:ss: "),
// the text and optionally a line feed into the file, encoded with the writer's codec. A file that
// did not exist gets a byte-order mark (for Unicode codecs). One owner uses an instance; the file
// closes with it. The file is close-on-exec and never on 0-2, whatever standard streams the host
// closed (Platform/StreamSlots.h). Every write to the file (the flush and the close included) runs
// with SIGXFSZ held off (Platform/FileSizeSignal.h): past the file-size limit it fails (EFBIG), and
// the writer's status says so, as on a full disk.
//
// A UTF-8 writer encodes by itself and needs no Qt text codec after construction, so it keeps
// writing while the process exits, after Qt has freed its codecs (records logged from static
// destructors). Writers with other codecs hold a QTextCodec and must not be used then.
// A UTF-8 writer also takes text that is UTF-8 already (WriteUtf8): written as it stands, mixed in
// order with Write, with one system call when it flushes.

#include <memory>
#include <string>
#include <string_view>

#include <QString>
#include <QTextCodec>

#include "ESS/ErrorsSubsystem.h"

class QFile;

namespace Utils
{
    class TextFileWriter
    {
    public:
        ESS_TYPEDEF(Error);

        // Raises Error "Can't open file <path>: <the system's reason>" or "Bad codec <name>". An
        // empty codec name keeps the stream's default (the locale's codec).
        // With ownerOnly (files in shared folders): a symbolic link is never followed, a new file
        // is created exclusively with owner-only permissions, and an existing one must be a regular
        // file of this user; anything else cannot be opened.
        TextFileWriter(QString path, bool append, bool flush, bool timePrefix, std::string codecName,
                       bool ownerOnly = false);
        // Over a new, empty file already open for writing ('fd', owned from here on, closed on a
        // raise too; 'path' names it in texts). Raises Error "Bad codec <name>".
        TextFileWriter(int fd, QString path, bool flush, bool timePrefix, std::string codecName);
        ~TextFileWriter();
        TextFileWriter(const TextFileWriter&) = delete;
        TextFileWriter& operator=(const TextFileWriter&) = delete;

        // True when no error was seen up to and including the text (the line feed and the
        // flush are not checked; with buffering the text may only have reached the buffer).
        bool Write(const QString& text, bool newLine = true);
        // True while no error has been seen, the line feed and the flush of earlier writes
        // included (a failed flush shows here once it has happened).
        bool StatusOk() const { return m_ok; }
        // The same for UTF-8 text (fatal "m_codec == nullptr" unless the codec is UTF-8). True
        // when the file took the text and, with flushing, the flush succeeded.
        bool WriteUtf8(std::string_view text, bool newLine = true);

    private:
        // The codec, the prefix and the byte-order mark, once the file is open.
        void Prepare(bool existed, bool timePrefix, const std::string& codecName);
        // Write and WriteUtf8 without the SIGXFSZ scope.
        bool WriteText(const QString& text, bool newLine);
        bool WriteUtf8Text(std::string_view text, bool newLine);
        QByteArray Encode(const QString& text);
        void Put(const QByteArray& bytes);
        // The file's buffer flushed (when it may hold bytes), then the bytes written past it;
        // false (and m_ok false) on any failure.
        bool WriteThrough(std::string_view bytes);

        std::unique_ptr<QFile> m_file;
        QTextCodec* m_codec = nullptr;  // null: UTF-8, encoded without Qt's codecs
        QTextCodec::ConverterState m_state;
        bool m_byteOrderMark = false;   // still to be written (UTF-8 only; codecs keep it in m_state)
        bool m_ok = true;
        bool m_flush;
        bool m_buffered = false;  // the file's buffer may hold bytes (Write puts them there)
        int m_handle = -1;        // the open file's descriptor
        QString m_timeFormat;  // empty: no prefix
        std::string m_bytes;   // what WriteUtf8 writes at once; its memory serves the next
    };
}

/*
 * Writes text to a file through a QFile, or straight to its descriptor when UTF-8 text is to be
 * flushed at once. The constructors open the file or adopt a descriptor, and Prepare then settles
 * the codec, the time prefix and the byte-order mark. Both write paths share one file position, so
 * m_buffered records whether QFile may still hold bytes that must go out before a direct write.
 * m_ok starts the other shared state: once a write fails, it stays false.
 */
#include "Utils/TextFileWriter.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QFile>
#include <QTextCodec>

#include "Platform/DescriptorIo.h"
#include "Platform/FileSizeSignal.h"
#include "Platform/StreamSlots.h"

namespace Utils
{
    namespace
    {
        const int c_utf8Mib = 106;
        const char c_utf8Bom[] = "\xEF\xBB\xBF";
        const std::size_t c_keepBytes = 64 * 1024;

        bool IsOwnRegularFile(int fd)
        {
            // Asks the open descriptor, not the path, so the answer is about the very file that
            // will be written.
            struct stat st;
            return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
        }

        // Opened without blocking (a FIFO planted under the name must not hang us), then switched
        // back to blocking writes.
        int MakeBlocking(int fd)
        {
            const int flags = ::fcntl(fd, F_GETFL);
            if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0)
            {
                ::close(fd);
                return -1;
            }
            return fd;
        }

        // Opens 'path' for writing without following a symbolic link: an existing own regular file
        // is reused, a missing one is created exclusively with mode 0600. -1 on failure.
        int OpenOwnerOnly(const QByteArray& path, bool append, bool& existed)
        {
            // O_TRUNC is left out on purpose: the file is emptied by ftruncate only after it
            // proves to be a regular file of this user, so a foreign file keeps its content.
            const int base = O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | (append ? O_APPEND : 0);
            for (int attempt = 0; attempt < 2; ++attempt)
            {
                int fd = ::open(path.constData(), base);
                if (fd >= 0)
                {
                    existed = true;
                    if (!IsOwnRegularFile(fd) || (!append && ::ftruncate(fd, 0) != 0))
                    {
                        ::close(fd);
                        return -1;
                    }
                    return MakeBlocking(fd);
                }
                // Only a missing file leads on to creation. A symbolic link, even a dangling one,
                // fails with ELOOP because of O_NOFOLLOW and ends here.
                if (errno != ENOENT)
                    return -1;

                // O_EXCL makes creation fail if the name has appeared since the first open, so
                // existed = false is true of the file actually opened.
                fd = ::open(path.constData(), base | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR);
                if (fd >= 0)
                {
                    existed = false;
                    return MakeBlocking(fd);
                }
                if (errno != EEXIST)
                    return -1;
                // Created by someone else in between: try it as an existing file once more.
            }
            return -1;
        }
    }

    TextFileWriter::TextFileWriter(QString path, bool append, bool flush, bool timePrefix,
                                   std::string codecName, bool ownerOnly)
        : m_file(new QFile(path)), m_flush(flush)
    {
        bool existed = QFile::exists(path);
        const QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Text |
                                         (append ? QIODevice::Append : QIODevice::Truncate);
        bool opened = false;
        QString reason;
        if (ownerOnly)
        {
            // OpenOwnerOnly also replaces the earlier value of existed with what it found while
            // opening.
            const int fd = Platform::AboveStandardStreams(OpenOwnerOnly(QFile::encodeName(path), append, existed));
            if (fd < 0)
                reason = QString::fromLocal8Bit(std::strerror(errno));
            // QFile takes over the descriptor only when this open succeeds; after a failure it is
            // still ours to close.
            opened = fd >= 0 && m_file->open(fd, mode, QFileDevice::AutoCloseHandle);
            if (fd >= 0 && !opened)
                ::close(fd);
        }
        else
        {
            const Platform::StandardSlotsHeld held;  // Qt opens it: held off 0-2 meanwhile
            opened = m_file->open(mode);
        }
        // The reason is already set when no descriptor was obtained; QFile was not asked to open
        // anything then and has no error to tell.
        if (!opened && reason.isEmpty())
            reason = m_file->errorString();
        if (!opened)
            ESS_THROW(Error, L"Can't open file " + path.toStdWString() + L": " + reason.toStdWString());
        m_handle = m_file->handle();
        Prepare(existed, timePrefix, codecName);
    }

    // The writer owns the descriptor from the call on: a failed open closes it before throwing,
    // and afterwards QFile closes it.
    TextFileWriter::TextFileWriter(int fd, QString path, bool flush, bool timePrefix, std::string codecName)
        : m_file(new QFile(path)), m_flush(flush)
    {
        if (!m_file->open(fd, QIODevice::WriteOnly | QIODevice::Text, QFileDevice::AutoCloseHandle))
        {
            ::close(fd);
            ESS_THROW(Error, L"Can't open file " + path.toStdWString() + L": " + m_file->errorString().toStdWString());
        }
        m_handle = m_file->handle();
        // The descriptor's file counts as new, so a byte-order mark goes out with the first text.
        Prepare(false, timePrefix, codecName);
    }

    void TextFileWriter::Prepare(bool existed, bool timePrefix, const std::string& codecName)
    {
        QTextCodec* codec =
            codecName.empty() ? QTextCodec::codecForLocale() : QTextCodec::codecForName(codecName.c_str());
        if (codec == nullptr)
            ESS_THROW(Error, "Bad codec " + codecName);
        // m_codec stays null for UTF-8, whether it was named or is the locale's. That null selects
        // the toUtf8 path in Encode and is what WriteUtf8 demands.
        if (codec->mibEnum() != c_utf8Mib)
            m_codec = codec;
        // For 5 March, 14:07:09, a line starts with "5.03 14:07:09: ".
        if (timePrefix)
            m_timeFormat = "d.MM hh:mm:ss";
        // A codec writes its byte-order mark (if it has one) with the first text it converts.
        m_byteOrderMark = !existed && m_codec == nullptr;
        // Keeps the codec from putting a byte-order mark into the middle of a file that already
        // existed.
        if (existed)
            m_state.flags |= QTextCodec::IgnoreHeader;
    }

    TextFileWriter::~TextFileWriter()
    {
        // QFile writes what its buffer holds as it closes, and tells no failure.
        Platform::FileSizeSignalHeld held;
        // Reported before the close, since its outcome cannot be learned afterwards.
        held.WriteFailed();
        // Closed here and not by the member's own destruction, which would come after 'held' is
        // gone.
        m_file.reset();
    }

    // Every failure of a write (QFile's too: it writes when its buffer fills, and flushes) leaves
    // m_ok false.
    bool TextFileWriter::Write(const QString& text, bool newLine)
    {
        Platform::FileSizeSignalHeld held;
        const bool ok = WriteText(text, newLine);
        if (!m_ok)
            held.WriteFailed();
        return ok;
    }

    bool TextFileWriter::WriteUtf8(std::string_view text, bool newLine)
    {
        // The bytes go out without conversion, so they would be wrong in a file of another
        // encoding.
        ESS_ASSERT(m_codec == nullptr);
        Platform::FileSizeSignalHeld held;
        const bool ok = WriteUtf8Text(text, newLine);
        if (!m_ok)
            held.WriteFailed();
        return ok;
    }

    bool TextFileWriter::WriteText(const QString& text, bool newLine)
    {
        QString line;
        if (!m_timeFormat.isEmpty())
            line = QDateTime::currentDateTime().toString(m_timeFormat) + ": ";
        line += text;
        Put(Encode(line));
        // Taken before the line feed and the flush: the result speaks of the text, and a later
        // failure shows in m_ok alone.
        const bool ok = m_ok;
        if (newLine)
            Put(QByteArray(1, '\n'));
        if (m_flush)
        {
            // m_buffered is cleared only by a successful flush; otherwise WriteThrough must try
            // again before it writes.
            if (m_file->flush())
                m_buffered = false;
            else
                m_ok = false;
        }
        return ok;
    }

    QByteArray TextFileWriter::Encode(const QString& text)
    {
        // m_state lives across calls, so the codec writes its header once and not with each text.
        if (m_codec != nullptr)
            return m_codec->fromUnicode(text.constData(), text.size(), &m_state);
        QByteArray bytes = text.toUtf8();
        if (m_byteOrderMark)
        {
            bytes.prepend(c_utf8Bom, 3);
            m_byteOrderMark = false;
        }
        return bytes;
    }

    void TextFileWriter::Put(const QByteArray& bytes)
    {
        m_buffered = true;
        if (m_file->write(bytes) != bytes.size())
            m_ok = false;
    }

    bool TextFileWriter::WriteUtf8Text(std::string_view text, bool newLine)
    {
        // Nothing to add and flushed after every text anyway: the text goes out as it stands,
        // past the file's (emptied) buffer, in one system call.
        if (m_flush && !newLine && !m_byteOrderMark && m_timeFormat.isEmpty())
            return WriteThrough(text);
        // m_bytes is a member so that its memory serves the next text as well.
        m_bytes.clear();
        if (m_byteOrderMark)
        {
            m_bytes.append(c_utf8Bom, 3);
            m_byteOrderMark = false;
        }
        if (!m_timeFormat.isEmpty())
        {
            const QByteArray prefix = (QDateTime::currentDateTime().toString(m_timeFormat) + ": ").toUtf8();
            m_bytes.append(prefix.constData(), static_cast<std::size_t>(prefix.size()));
        }
        // Mark, prefix, text and line feed are gathered in one buffer, so they are handed on in a
        // single write.
        m_bytes.append(text);
        if (newLine)
            m_bytes.push_back('\n');

        bool ok = false;
        if (m_flush)
        {
            ok = WriteThrough(m_bytes);
        }
        else
        {
            const auto size = static_cast<qint64>(m_bytes.size());
            m_buffered = true;
            ok = m_file->write(m_bytes.data(), size) == size;
            if (!ok)
                m_ok = false;
        }
        // One huge text must not pin its memory for the writer's lifetime. clear() would keep the
        // capacity; swapping with an empty string gives it up.
        if (m_bytes.capacity() > c_keepBytes)
            std::string().swap(m_bytes);
        return ok;
    }

    bool TextFileWriter::WriteThrough(std::string_view bytes)
    {
        // Whatever Write left in the file's buffer goes first.
        if (m_buffered)
        {
            // Without this flush, earlier text still in QFile's buffer would land after the bytes
            // written directly. If it fails, the new bytes are not written, which keeps the order.
            if (!m_file->flush())
            {
                m_ok = false;
                return false;
            }
            m_buffered = false;
        }
        const bool ok = Platform::WriteEvery(m_handle, bytes.data(), bytes.size());
        if (!ok)
            m_ok = false;
        return ok;
    }
}

#include "Utils/TextFileWriter.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QFile>
#include <QTextCodec>
#include <QTextStream>

namespace Utils
{
    namespace
    {
        const int c_mibUtf8 = 106;  // the IANA number of UTF-8, as Qt's codecs report it
        const char c_utf8Bom[] = "\xEF\xBB\xBF";

        const std::size_t c_keepBytes = 64 * 1024;

        // Writes every byte, going on after partial writes and interruptions.
        bool WriteAll(int fd, const char* p, std::size_t size)
        {
            while (size > 0)
            {
                const ssize_t written = ::write(fd, p, size);
                if (written < 0)
                {
                    if (errno == EINTR)
                        continue;
                    return false;
                }
                p += written;
                size -= static_cast<std::size_t>(written);
            }
            return true;
        }

        bool IsOwnRegularFile(int fd)
        {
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
                if (errno != ENOENT)
                    return -1;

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
        if (ownerOnly)
        {
            const int fd = OpenOwnerOnly(QFile::encodeName(path), append, existed);
            opened = fd >= 0 && m_file->open(fd, mode, QFileDevice::AutoCloseHandle);
            if (fd >= 0 && !opened)
                ::close(fd);
        }
        else
        {
            opened = m_file->open(mode);
        }
        if (!opened)
            ESS_THROW(Error, L"Can't open file " + path.toStdWString());

        m_stream.reset(new QTextStream(m_file.get()));
        if (!codecName.empty())
        {
            QTextCodec* codec = QTextCodec::codecForName(codecName.c_str());
            if (codec == nullptr)
                ESS_THROW(Error, "Bad codec " + codecName);
            m_stream->setCodec(codec);
            m_utf8 = codec->mibEnum() == c_mibUtf8;
        }
        if (timePrefix)
            m_timeFormat = "d.MM hh:mm:ss";
        if (!existed)
        {
            m_stream->setGenerateByteOrderMark(true);
            m_bomPending = true;
        }
    }

    TextFileWriter::~TextFileWriter()
    {
        m_stream.reset();  // flushes into the file before it closes
    }

    bool TextFileWriter::Write(const QString& text, bool newLine)
    {
        // The stream writes the byte-order mark itself, with the first text it is given.
        if (!text.isEmpty() || newLine || !m_timeFormat.isEmpty())
            m_bomPending = false;
        m_streamUsed = true;
        if (!m_timeFormat.isEmpty())
            *m_stream << QDateTime::currentDateTime().toString(m_timeFormat) << ": ";
        *m_stream << text;
        const QTextStream::Status status = m_stream->status();
        if (newLine)
            *m_stream << "\n";
        if (m_flush)
            m_stream->flush();
        return status == QTextStream::Ok;
    }

    bool TextFileWriter::WriteUtf8(std::string_view text, bool newLine)
    {
        ESS_ASSERT(m_utf8);
        // What the stream holds goes first; from here on it must not add a byte-order mark.
        if (m_streamUsed)
        {
            m_stream->flush();
            m_streamUsed = false;
        }
        m_bytes.clear();
        if (m_bomPending)
        {
            m_stream->setGenerateByteOrderMark(false);
            m_bomPending = false;
            m_bytes.append(c_utf8Bom, 3);
        }
        if (!m_timeFormat.isEmpty())
        {
            const QByteArray prefix = (QDateTime::currentDateTime().toString(m_timeFormat) + ": ").toUtf8();
            m_bytes.append(prefix.constData(), static_cast<std::size_t>(prefix.size()));
        }
        m_bytes.append(text);
        if (newLine)
            m_bytes.push_back('\n');

        bool ok = false;
        if (m_flush)
        {
            // Flushed after every text anyway: past the file's (empty) buffer, one system call.
            ok = m_file->flush() && WriteAll(m_file->handle(), m_bytes.data(), m_bytes.size());
        }
        else
        {
            const auto size = static_cast<qint64>(m_bytes.size());
            ok = m_file->write(m_bytes.data(), size) == size;
        }
        if (m_bytes.capacity() > c_keepBytes)
            std::string().swap(m_bytes);
        if (!ok)
            m_directFailed = true;
        return ok;
    }

    bool TextFileWriter::StatusOk() const
    {
        return !m_directFailed && m_stream->status() == QTextStream::Ok;
    }
}

#include "BvLogV2/Output/LogEncFileOutputV2.h"

#include <cstdint>
#include <string>

#include <unistd.h>

#include <boost/make_shared.hpp>

#include <QDataStream>
#include <QFile>

#include "BvLogV2/Output/LogDecryptor.h"
#include "BvLogV2/Output/WideToQString.h"
#include "ESS/ErrorsSubsystem.h"
#include "Platform/FileSizeSignal.h"
#include "Utils/AppEntry.h"

namespace BvLogV2
{
    namespace
    {

        class LogEncFileOutput : public LogFileOutputBase
        {
        public:
            LogEncFileOutput(const std::wstring& path, std::uint32_t seed)
                : LogFileOutputBase(path), m_file(FileNameText()), m_key(seed)
            {
                if (!Open())
                    ESS_THROW(ESS::Exception, L"Can't open file " + FileNameText().toStdWString() + L": " +
                                                  OpenError().toStdWString());
                m_stream.setDevice(&m_file);
                m_stream.writeRawData(c_logEncSignature, 4);
                m_stream << c_logEncVersion;
                if (m_file.pos() != c_logEncHeaderSize)
                    ESS_THROW(ESS::Exception, "Bad header size");
            }

            ~LogEncFileOutput() override
            {
                Platform::FileSizeSignalHeld held;  // the close writes what the buffer holds, silently
                held.WriteFailed();
                m_file.close();
            }

        private:
            // The file the base made (close-on-exec, above 0-2), now the QFile's.
            bool Open()
            {
                const int fd = TakeFile();
                if (fd < 0)
                    return false;
                if (m_file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle))
                    return true;
                ::close(fd);
                return false;
            }

            // A failed flush counts: the record did not reach the file. The text as UTF-8 (the bytes
            // Qt's codec would make, encoded without Qt's text codecs, which are gone when records
            // come in from the process's exit), "\r\n", scrambled in place.
            bool WriteImpl(const std::wstring& text) override
            {
                Platform::FileSizeSignalHeld held;  // past the file-size limit: EFBIG, a stop
                const std::size_t size = PutUtf8Line(text, "\r\n", m_bytes);
                m_key.Apply(reinterpret_cast<std::uint8_t*>(m_bytes.data()), size);
                const int written = m_stream.writeRawData(m_bytes.data(), static_cast<int>(size));
                const bool flushed = m_file.flush();
                const bool ok = written == static_cast<int>(size) && flushed;
                if (!ok)
                    held.WriteFailed();
                if (m_bytes.capacity() > c_keepBytes)
                    std::string().swap(m_bytes);
                return ok;
            }

            static constexpr std::size_t c_keepBytes = 64 * 1024;
            QFile m_file;
            QDataStream m_stream;
            StreamTransform m_key;
            std::string m_bytes;  // holds the last record's bytes at its start; serves the next
        };
    }

    const Utils::AppEntryItem g_entry("LogDecr", &LogDecr, true);
    const Utils::AppEntryItem g_entryPath("LogDecrPath", &LogDecrPath, true);

    FileOutputRes CreateLogEncFileOutput(const std::wstring& path, std::uint32_t seed)
    {
        auto output = boost::make_shared<LogEncFileOutput>(path, seed);
        FileOutputRes res;
        res.m_fileName = output->FileName();
        res.m_device = output;
        return res;
    }
}

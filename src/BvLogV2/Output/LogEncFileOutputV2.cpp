#include "BvLogV2/Output/LogEncFileOutputV2.h"

#include <boost/make_shared.hpp>

#include <QDataStream>
#include <QFile>

#include "BvLogV2/Output/LogDecryptor.h"
#include "BvLogV2/Output/WideToQString.h"
#include "ESS/ErrorsSubsystem.h"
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
                if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                    ESS_THROW(ESS::Exception, L"Can't open file " + FileNameText().toStdWString());
                m_stream.setDevice(&m_file);
                m_stream.writeRawData(c_logEncSignature, 4);
                m_stream << c_logEncVersion;
                if (m_file.pos() != c_logEncHeaderSize)
                    ESS_THROW(ESS::Exception, "Bad header size");
            }

            ~LogEncFileOutput() override { m_file.close(); }

        private:
            // A failed flush counts: the record did not reach the file. Encoded without Qt's text
            // codecs, which are gone when records come in from the process's exit.
            bool WriteImpl(const std::wstring& text) override
            {
                QByteArray bytes = WideToQString(text).toUtf8();
                bytes.append("\r\n", 2);
                const Utils::ByteArray block = m_key.BlockProcess(bytes.constData(), static_cast<std::size_t>(bytes.size()));
                const int written =
                    m_stream.writeRawData(reinterpret_cast<const char*>(block.GetData()), static_cast<int>(block.Size()));
                const bool flushed = m_file.flush();
                return written == static_cast<int>(block.Size()) && flushed;
            }

            QFile m_file;
            QDataStream m_stream;
            StreamTransform m_key;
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

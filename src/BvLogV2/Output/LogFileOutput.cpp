#include "BvLogV2/Output/LogFileOutput.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include <boost/make_shared.hpp>

#include "BvLogV2/Output/WideToQString.h"
#include "Utils/TextFileWriter.h"

namespace BvLogV2
{
    namespace
    {
        class LogFileOutput : public LogFileOutputBase
        {
        public:
            explicit LogFileOutput(const std::wstring& path) : LogFileOutputBase(path)
            {
                const int fd = TakeFile();
                if (fd < 0)
                    ESS_THROW(Utils::TextFileWriter::Error, L"Can't open file " + FileNameText().toStdWString() +
                                                                L": " + OpenError().toStdWString());
                m_writer = std::make_unique<Utils::TextFileWriter>(fd, FileNameText(), true, false, "UTF-8");
            }

        private:
            // A failed flush counts: the record did not reach the file. The text goes to the file
            // as UTF-8 straight from the wide text (the bytes Qt's codec would make of it), with
            // its line feed: the writer passes the line on as it stands, in one system call.
            bool WriteImpl(const std::wstring& text) override
            {
                const std::size_t size = PutUtf8Line(text, "\n", m_utf8);
                const bool written = m_writer->WriteUtf8(std::string_view(m_utf8.data(), size), false);
                if (m_utf8.capacity() > c_keepBytes)
                    std::string().swap(m_utf8);
                return written && m_writer->StatusOk();
            }

            std::unique_ptr<Utils::TextFileWriter> m_writer;
            static constexpr std::size_t c_keepBytes = 64 * 1024;
            std::string m_utf8;  // holds the last record's bytes at its start; serves the next
        };
    }

    FileOutputRes CreateLogFileOutput(const std::wstring& path)
    {
        auto output = boost::make_shared<LogFileOutput>(path);
        FileOutputRes res;
        res.m_fileName = output->FileName();
        res.m_device = output;
        return res;
    }
}

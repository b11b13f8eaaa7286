#include "BvLogV2/Output/LogFileOutput.h"

#include <memory>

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
            LogFileOutput(const std::wstring& path, bool ownerOnly)
                : LogFileOutputBase(path),
                  m_writer(std::make_unique<Utils::TextFileWriter>(FileNameText(), false, true, false, "UTF-8",
                                                                   ownerOnly))
            {
            }

        private:
            // A failed flush counts: the record did not reach the file.
            bool WriteImpl(const std::wstring& text) override
            {
                const bool written = m_writer->Write(WideToQString(text), true);
                return written && m_writer->StatusOk();
            }

            std::unique_ptr<Utils::TextFileWriter> m_writer;
        };
    }

    FileOutputRes CreateLogFileOutput(const std::wstring& path, bool ownerOnly)
    {
        auto output = boost::make_shared<LogFileOutput>(path, ownerOnly);
        FileOutputRes res;
        res.m_fileName = output->FileName();
        res.m_device = output;
        return res;
    }
}

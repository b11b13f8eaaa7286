#include <boost/make_shared.hpp>

#include "BvLogV2/BvLogStreamV2.h"
#include "BvLogV2/IFormatter.h"
#include "BvLogV2/LogFormatters.h"
#include "BvLogV2/LogRecord.h"
#include "BvLogV2/PtimeFormatter.h"
#include "Platform/PlatformThread.h"

namespace BvLogV2
{
    namespace
    {
        class CsvFormatter : public IFormatter
        {
        public:
            std::wstring Format(const LogRecord& record) const override
            {
                std::wstring line;
                line.reserve(80 + record.m_threadName.size() + record.m_path.size() + record.m_tag.size() +
                             record.m_text.size());
                m_time.AppendTime(line, record.m_time);
                line += m_separator;
                AppendThread(line, record);
                line += m_separator;
                line += L" [";
                AppendWString(line, record.m_path);
                line += L"] ";
                line += m_separator;
                line += L" [";
                AppendWString(line, record.m_tag);
                line += L"] ";
                line += m_separator;
                AppendFolded(line, record.m_text);
                return line;
            }

            std::wstring Header() const override
            {
                const std::wstring& s = m_separator;
                return L"time" + s + L"thread" + s + L"path" + s + L"tag" + s + L"data";
            }

            std::wstring Footer() const override { return std::wstring(); }

        private:
            // "<name> [<id>]", or the id alone for an unnamed thread.
            static void AppendThread(std::wstring& line, const LogRecord& record)
            {
                const std::string id = Platform::Thread::ThreadIdToStr(record.m_threadId);
                if (record.m_threadName.empty())
                {
                    AppendWString(line, id);
                    return;
                }
                AppendWString(line, record.m_threadName);
                line += L" [";
                AppendWString(line, id);
                line += L"]";
            }

            // Every run of CR and LF becomes one LF and four separators.
            void AppendFolded(std::wstring& line, const std::wstring& text) const
            {
                bool inBreak = false;
                for (wchar_t c : text)
                {
                    const bool isBreak = c == L'\r' || c == L'\n';
                    if (isBreak && !inBreak)
                    {
                        line += L'\n';
                        for (int i = 0; i < 4; ++i)
                            line += m_separator;
                    }
                    inBreak = isBreak;
                    if (!isBreak)
                        line += c;
                }
            }

            const std::wstring m_separator = L"|";
            // "hh:mm:ss.mmm MM/dd"
            const Utils::PtimeFormatter m_time{true, 3};
        };
    }

    boost::shared_ptr<IFormatter> CreateCsvFormatter()
    {
        return boost::make_shared<CsvFormatter>();
    }
}

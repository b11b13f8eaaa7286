#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/make_shared.hpp>
#include <fmt/xchar.h>

#include "BvLogV2/BvLogStreamV2.h"
#include "BvLogV2/IFormatter.h"
#include "BvLogV2/LogFormatters.h"
#include "BvLogV2/LogRecord.h"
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
                std::wstring line = TimeText(record.m_time);
                line += m_separator;
                line += ThreadText(record);
                line += m_separator;
                line += L" [" + StringToWString(record.m_path) + L"] ";
                line += m_separator;
                line += L" [" + StringToWString(record.m_tag) + L"] ";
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
            static std::wstring TimeText(const boost::posix_time::ptime& t)
            {
                const boost::posix_time::time_duration tod = t.time_of_day();
                const auto ms = tod.fractional_seconds() * 1000 / boost::posix_time::time_duration::ticks_per_second();
                const boost::gregorian::date d = t.date();
                return fmt::format(L"{:0>2}:{:0>2}:{:0>2}.{:0>3} {:0>2}/{:0>2}", tod.hours(), tod.minutes(),
                                   tod.seconds(), ms, static_cast<int>(d.month()), static_cast<int>(d.day()));
            }

            static std::wstring ThreadText(const LogRecord& record)
            {
                const std::wstring id = StringToWString(Platform::Thread::ThreadIdToStr(record.m_threadId));
                if (record.m_threadName.empty())
                    return id;
                return StringToWString(record.m_threadName) + L" [" + id + L"]";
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
        };
    }

    boost::shared_ptr<IFormatter> CreateCsvFormatter()
    {
        return boost::make_shared<CsvFormatter>();
    }
}

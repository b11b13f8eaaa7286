#include <algorithm>
#include <string_view>

#include <boost/make_shared.hpp>

#include "BvLogV2/IFormatter.h"
#include "BvLogV2/LineWriter.h"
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
                LineWriter out(line, Utils::PtimeFormatter::c_maxChars + 40 + record.m_threadName.size() +
                                         record.m_path.size() + record.m_tag.size() + record.m_text.size());
                out.Time(m_time, record.m_time);
                out.Text(m_separator);
                AppendThread(out, record);
                out.Text(m_separator);
                out.Text(L" [");
                out.Narrow(record.m_path);
                out.Text(L"] ");
                out.Text(m_separator);
                out.Text(L" [");
                out.Narrow(record.m_tag);
                out.Text(L"] ");
                out.Text(m_separator);
                AppendFolded(out, record.m_text);
                out.Finish();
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
            static void AppendThread(LineWriter& out, const LogRecord& record)
            {
                const std::string id = Platform::Thread::ThreadIdToStr(record.m_threadId);
                if (record.m_threadName.empty())
                {
                    out.Narrow(id);
                    return;
                }
                out.Narrow(record.m_threadName);
                out.Text(L" [");
                out.Narrow(id);
                out.Char(L']');
            }

            // Every run of CR and LF becomes one LF and four separators; the text between the
            // runs is copied whole.
            void AppendFolded(LineWriter& out, const std::wstring& text) const
            {
                auto isBreak = [](wchar_t c) { return c == L'\r' || c == L'\n'; };
                auto at = text.begin();
                while (at != text.end())
                {
                    const auto stop = std::find_if(at, text.end(), isBreak);
                    out.Text(std::wstring_view(&*at, static_cast<std::size_t>(stop - at)));
                    if (stop == text.end())
                        return;
                    out.Char(L'\n');
                    for (int i = 0; i < 4; ++i)
                        out.Text(m_separator);
                    at = std::find_if_not(stop, text.end(), isBreak);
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

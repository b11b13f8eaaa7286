/*
 * Turns a log record into a row of five fields separated by '|': time, thread, path, tag and text.
 * FormatTo sends the fields through a LineWriter in the order that Header names them. Line breaks
 * in the message are folded so that the continuation lands in the last column again. The formatter
 * holds only a constant time formatter, and the text of the last thread id is cached per thread,
 * so the code here needs no lock of its own.
 */
#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string>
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
        // The text of the thread id last formatted on this thread, widened: a thread's records
        // are nearly always formatted on it, and the id is the same every time.
        struct CsvThreadIdText
        {
            void* m_id = nullptr;
            // Zero marks an empty cache. The id alone could not tell, since m_id starts as null
            // and a null id would seem to match.
            std::size_t m_size = 0;
            wchar_t m_text[24] = {};
        };
        thread_local CsvThreadIdText t_csvThreadId;

        void AppendThreadId(LineWriter& out, void* id)
        {
            CsvThreadIdText& last = t_csvThreadId;
            if (last.m_size != 0 && last.m_id == id)
                return out.Text(std::wstring_view(last.m_text, last.m_size));
            const std::string text = Platform::Thread::ThreadIdToStr(id);
            out.Narrow(text);
            // An id longer than the 24 characters of the buffer has already been written and is
            // just not remembered; the earlier entry stays whole and valid.
            if (text.size() > std::size(last.m_text))
                return;
            std::copy(text.begin(), text.end(), last.m_text);  // digits: ASCII
            last.m_size = text.size();
            last.m_id = id;
        }

        class CsvFormatter : public InPlaceFormatter
        {
        public:
            // A record from thread "worker" with id 4711, path "app" and tag "Packet" gives:
            // time|worker [4711]| [app] | [Packet] |done.
            void FormatTo(const LogRecord& record, std::wstring& line) const override
            {
                LineWriter out(line, Utils::PtimeFormatter::c_maxChars + 40 + record.m_threadName.size() +
                                         record.m_path.size() + record.m_tag.size() + record.m_text.size());
                out.Time(m_time, record.m_time);
                out.Char(c_separator);
                AppendThread(out, record);
                out.Char(c_separator);
                out.Text(L" [");
                out.Narrow(record.m_path);
                out.Text(L"] ");
                out.Char(c_separator);
                out.Text(L" [");
                out.Narrow(record.m_tag);
                out.Text(L"] ");
                out.Char(c_separator);
                AppendFolded(out, record.m_text);
                out.Finish();
            }

            std::wstring Header() const override
            {
                // The names must follow the field order of FormatTo; a column added there needs
                // its name here, and one more separator in AppendFolded.
                const std::wstring s(1, c_separator);
                return L"time" + s + L"thread" + s + L"path" + s + L"tag" + s + L"data";
            }

            std::wstring Footer() const override { return std::wstring(); }

        private:
            // "<name> [<id>]", or the id alone for an unnamed thread.
            static void AppendThread(LineWriter& out, const LogRecord& record)
            {
                if (record.m_threadName.empty())
                    return AppendThreadId(out, record.m_threadId);
                out.Narrow(record.m_threadName);
                out.Text(L" [");
                AppendThreadId(out, record.m_threadId);
                out.Char(L']');
            }

            // Every run of CR and LF becomes one LF and four separators; the text between the
            // runs is copied whole.
            void AppendFolded(LineWriter& out, const std::wstring& text) const
            {
                auto isBreak = [](wchar_t c) { return c == L'\r' || c == L'\n'; };
                // "a\r\n\r\nb" is written as "a", one LF, "||||" and "b". A text that ends in a
                // break still gets the LF and the four separators after it.
                auto at = text.begin();
                while (at != text.end())
                {
                    const auto stop = std::find_if(at, text.end(), isBreak);
                    // The loop condition keeps &*at valid, as 'at' is not the end here. The piece
                    // is empty when the text starts with a break.
                    out.Text(std::wstring_view(&*at, static_cast<std::size_t>(stop - at)));
                    if (stop == text.end())
                        return;
                    out.Char(L'\n');
                    // Four separators stand for the empty time, thread, path and tag fields, which
                    // puts the rest of the text under "data".
                    for (int i = 0; i < 4; ++i)
                        out.Char(c_separator);
                    // 'stop' is on a break character, so this moves at least one character on and
                    // the loop ends.
                    at = std::find_if_not(stop, text.end(), isBreak);
                }
            }

            static constexpr wchar_t c_separator = L'|';
            // "hh:mm:ss.mmm MM/dd"
            const Utils::PtimeFormatter m_time{true, 3};
        };
    }

    boost::shared_ptr<IFormatter> CreateCsvFormatter()
    {
        return boost::make_shared<CsvFormatter>();
    }
}

/*
 * Builds log lines such as "14:03:07.042 12/11 [path] [tag] text", with path and tag padded to
 * fixed columns. FormatTo passes the pieces in order to a LineWriter set up on the caller's string
 * and closes with Finish. The only member is an immutable time formatter, so formatting a record
 * changes nothing in the object.
 */
#include <boost/make_shared.hpp>

#include "BvLogV2/IFormatter.h"
#include "BvLogV2/LineWriter.h"
#include "BvLogV2/LogFormatters.h"
#include "BvLogV2/LogRecord.h"
#include "BvLogV2/PtimeFormatter.h"

namespace BvLogV2
{
    namespace
    {
        class QuickFormatter : public InPlaceFormatter
        {
        public:
            void FormatTo(const LogRecord& record, std::wstring& line) const override
            {
                // Room for the whole line: the longest time stamp, 7 characters of brackets and
                // blanks (2 + 3 + 2), and each column at its padded width or more. It has to
                // follow any change to the pieces below.
                LineWriter out(line, Utils::PtimeFormatter::c_maxChars + 7 + std::max<std::size_t>(record.m_path.size(), 18) +
                                         std::max<std::size_t>(record.m_tag.size(), 8) + record.m_text.size());
                out.Time(m_time, record.m_time);
                out.Text(L" [");
                AppendPadded(out, record.m_path, 18);
                out.Text(L"] [");
                AppendPadded(out, record.m_tag, 8);
                out.Text(L"] ");
                out.Text(record.m_text);
                out.Finish();
            }

            std::wstring Header() const override { return std::wstring(); }
            std::wstring Footer() const override { return std::wstring(); }

        private:
            // Blanks up to 'width' counted in bytes of the narrow text; a longer text stays whole.
            static void AppendPadded(LineWriter& out, const std::string& text, std::size_t width)
            {
                out.Narrow(text);
                // Keeps the unsigned subtraction from wrapping: a 3-byte tag gets 5 blanks, one of
                // 8 or more bytes none.
                if (text.size() < width)
                    out.Blanks(width - text.size());
            }

            const Utils::PtimeFormatter m_time{true, 3};
        };
    }

    boost::shared_ptr<IFormatter> CreateQuickFormatter()
    {
        return boost::make_shared<QuickFormatter>();
    }
}

#include <boost/make_shared.hpp>

#include "BvLogV2/BvLogStreamV2.h"
#include "BvLogV2/IFormatter.h"
#include "BvLogV2/LogFormatters.h"
#include "BvLogV2/LogRecord.h"
#include "BvLogV2/PtimeFormatter.h"

namespace BvLogV2
{
    namespace
    {
        class QuickFormatter : public IFormatter
        {
        public:
            std::wstring Format(const LogRecord& record) const override
            {
                std::wstring line;
                line.reserve(60 + record.m_path.size() + record.m_tag.size() + record.m_text.size());
                m_time.AppendTime(line, record.m_time);
                line += L" [";
                AppendPadded(line, record.m_path, 18);
                line += L"] [";
                AppendPadded(line, record.m_tag, 8);
                line += L"] ";
                line += record.m_text;
                return line;
            }

            std::wstring Header() const override { return std::wstring(); }
            std::wstring Footer() const override { return std::wstring(); }

        private:
            // Blanks up to 'width' counted in bytes of the narrow text; a longer text stays whole.
            static void AppendPadded(std::wstring& line, const std::string& text, std::size_t width)
            {
                AppendWString(line, text);
                if (text.size() < width)
                    line.append(width - text.size(), L' ');
            }

            const Utils::PtimeFormatter m_time{true, 3};
        };
    }

    boost::shared_ptr<IFormatter> CreateQuickFormatter()
    {
        return boost::make_shared<QuickFormatter>();
    }
}

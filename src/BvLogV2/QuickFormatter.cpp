#include <boost/make_shared.hpp>

#include "BvLogV2/BvLogStreamV2.h"
#include "BvLogV2/IFormatter.h"
#include "BvLogV2/LogFormatters.h"
#include "BvLogV2/LogRecord.h"
#include "BvLogV2/PtimeFormatter.h"
#include "Utils/StringHelpers.h"

namespace BvLogV2
{
    namespace
    {
        class QuickFormatter : public IFormatter
        {
        public:
            std::wstring Format(const LogRecord& record) const override
            {
                std::wstring line = m_time.FormatTime(record.m_time);
                line += L" [";
                line += StringToWString(Utils::PadRight(record.m_path, 18, ' '));
                line += L"] [";
                line += StringToWString(Utils::PadRight(record.m_tag, 8, ' '));
                line += L"] ";
                line += record.m_text;
                return line;
            }

            std::wstring Header() const override { return std::wstring(); }
            std::wstring Footer() const override { return std::wstring(); }

        private:
            const Utils::PtimeFormatter m_time{true, 3};
        };
    }

    boost::shared_ptr<IFormatter> CreateQuickFormatter()
    {
        return boost::make_shared<QuickFormatter>();
    }
}

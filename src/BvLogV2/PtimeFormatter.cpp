#include "BvLogV2/PtimeFormatter.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <fmt/xchar.h>

namespace Utils
{
    PtimeFormatter::PtimeFormatter(bool shortForm, int fracDigits) : m_shortForm(shortForm), m_fracDigits(fracDigits)
    {
    }

    std::wstring PtimeFormatter::GetFracSec(const boost::posix_time::ptime& t) const
    {
        const boost::posix_time::time_duration tod = t.time_of_day();
        const auto micro = tod.fractional_seconds() * 1000000 / boost::posix_time::time_duration::ticks_per_second();
        return fmt::format(L"{:06}", micro);
    }

    std::wstring PtimeFormatter::FormatTime(const boost::posix_time::ptime& t) const
    {
        const boost::gregorian::date d = t.date();
        const boost::posix_time::time_duration tod = t.time_of_day();
        const int year = d.year();
        const int month = d.month();
        const int day = d.day();

        std::wstring text = m_shortForm
            ? fmt::format(L"{:02}:{:02}:{:02}", tod.hours(), tod.minutes(), tod.seconds())
            : fmt::format(L"{:04}-{:02}-{:02} {:02}:{:02}:{:02}", year, month, day, tod.hours(), tod.minutes(),
                          tod.seconds());
        const std::wstring frac = GetFracSec(t);
        if (!frac.empty())
            text += L"." + frac.substr(0, static_cast<std::size_t>(m_fracDigits < 0 ? 0 : m_fracDigits));
        text += m_shortForm ? fmt::format(L" {:02}/{:02}", month, day)
                            : fmt::format(L" {:02}/{:02}/{:04}", month, day, year);
        return text;
    }
}

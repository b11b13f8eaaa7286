#include "BvLogV2/PtimeFormatter.h"

#include <algorithm>

#include <boost/date_time/posix_time/posix_time_types.hpp>

namespace Utils
{
    namespace
    {
        long long Microseconds(const boost::posix_time::time_duration& tod)
        {
            return tod.fractional_seconds() * 1000000 / boost::posix_time::time_duration::ticks_per_second();
        }

        const long long c_powersOf10[] = {1, 10, 100, 1000, 10000, 100000, 1000000};

        // The value's last 'width' decimal digits, zero-padded (every record passes here: no
        // format parsing, no allocation).
        void AppendDigits(std::wstring& out, long long value, int width)
        {
            wchar_t digits[20];
            for (int i = width - 1; i >= 0; --i)
            {
                digits[i] = static_cast<wchar_t>(L'0' + value % 10);
                value /= 10;
            }
            out.append(digits, static_cast<std::size_t>(width));
        }
    }

    PtimeFormatter::PtimeFormatter(bool shortForm, int fracDigits) : m_shortForm(shortForm), m_fracDigits(fracDigits)
    {
    }

    std::wstring PtimeFormatter::GetFracSec(const boost::posix_time::ptime& t) const
    {
        std::wstring frac;
        AppendDigits(frac, Microseconds(t.time_of_day()), 6);
        return frac;
    }

    std::wstring PtimeFormatter::FormatTime(const boost::posix_time::ptime& t) const
    {
        std::wstring out;
        out.reserve(40);
        AppendTime(out, t);
        return out;
    }

    void PtimeFormatter::AppendTime(std::wstring& out, const boost::posix_time::ptime& t) const
    {
        const boost::gregorian::date::ymd_type ymd = t.date().year_month_day();
        const boost::posix_time::time_duration tod = t.time_of_day();

        if (!m_shortForm)
        {
            AppendDigits(out, ymd.year, 4);
            out += L'-';
            AppendDigits(out, ymd.month, 2);
            out += L'-';
            AppendDigits(out, ymd.day, 2);
            out += L' ';
        }
        AppendDigits(out, tod.hours(), 2);
        out += L':';
        AppendDigits(out, tod.minutes(), 2);
        out += L':';
        AppendDigits(out, tod.seconds(), 2);

        // Of the six digits of the microseconds the first m_fracDigits are kept: cut, not rounded.
        const int keep = std::clamp(m_fracDigits, 0, 6);
        out += L'.';
        AppendDigits(out, Microseconds(tod) / c_powersOf10[6 - keep], keep);

        out += L' ';
        AppendDigits(out, ymd.month, 2);
        out += L'/';
        AppendDigits(out, ymd.day, 2);
        if (!m_shortForm)
        {
            out += L'/';
            AppendDigits(out, ymd.year, 4);
        }
    }
}

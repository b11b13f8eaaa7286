#include "BvLogV2/PtimeFormatter.h"

#include <algorithm>
#include <type_traits>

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

        // Builds a time stamp in place: every record passes here (no format parsing, one append).
        class Text
        {
        public:
            // The value's last 'width' decimal digits, zero-padded.
            void Digits(long long value, int width)
            {
                for (int i = width - 1; i >= 0; --i)
                {
                    m_chars[m_size + static_cast<std::size_t>(i)] = static_cast<wchar_t>(L'0' + value % 10);
                    value /= 10;
                }
                m_size += static_cast<std::size_t>(width);
            }
            void Char(wchar_t c) { m_chars[m_size++] = c; }
            void AppendTo(std::wstring& out) const { out.append(m_chars, m_size); }
            std::size_t CopyTo(wchar_t* out) const
            {
                std::copy(m_chars, m_chars + m_size, out);
                return m_size;
            }

        private:
            wchar_t m_chars[PtimeFormatter::c_maxChars];  // the long form takes 38
            std::size_t m_size = 0;
        };

        // The parts of a time stamp before and after the fractional seconds, for one second of one
        // form; a thread keeps the last second's (records come many a second).
        struct SecondText
        {
            long long second = 0;  // since 1970, the key of the cache
            bool filled = false;
            Text before;
            Text after;
        };

        void FillParts(SecondText& parts, const boost::posix_time::ptime& t, bool shortForm)
        {
            const boost::gregorian::date::ymd_type ymd = t.date().year_month_day();
            const boost::posix_time::time_duration tod = t.time_of_day();
            parts.before = Text();
            if (!shortForm)
            {
                parts.before.Digits(ymd.year, 4);
                parts.before.Char(L'-');
                parts.before.Digits(ymd.month, 2);
                parts.before.Char(L'-');
                parts.before.Digits(ymd.day, 2);
                parts.before.Char(L' ');
            }
            parts.before.Digits(tod.hours(), 2);
            parts.before.Char(L':');
            parts.before.Digits(tod.minutes(), 2);
            parts.before.Char(L':');
            parts.before.Digits(tod.seconds(), 2);

            parts.after = Text();
            parts.after.Char(L' ');
            parts.after.Digits(ymd.month, 2);
            parts.after.Char(L'/');
            parts.after.Digits(ymd.day, 2);
            if (!shortForm)
            {
                parts.after.Char(L'/');
                parts.after.Digits(ymd.year, 4);
            }
        }

        void AppendDigits(std::wstring& out, long long value, int width)
        {
            Text text;
            text.Digits(value, width);
            text.AppendTo(out);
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
        wchar_t text[c_maxChars];
        out.append(text, WriteTime(text, t));
    }

    std::size_t PtimeFormatter::WriteTime(wchar_t* out, const boost::posix_time::ptime& t) const
    {
        // A ptime's date() and time_of_day() each go through the calendar: the second is taken
        // from the tick count instead, and the calendar is read once a second.
        // Trivially destructible: usable while the thread's objects are destroyed (records are
        // still written then).
        static_assert(std::is_trivially_destructible<SecondText>::value, "a thread's cache outlives its objects");
        thread_local SecondText t_seconds[2];
        SecondText special;
        SecondText* parts = &special;
        long long micro = 0;
        if (t.is_special())
        {
            FillParts(special, t, m_shortForm);
            micro = Microseconds(t.time_of_day());
        }
        else
        {
            static const boost::posix_time::ptime c_epoch(boost::gregorian::date(1970, 1, 1));
            const long long perSecond = boost::posix_time::time_duration::ticks_per_second();
            const long long ticks = (t - c_epoch).ticks();
            long long second = ticks / perSecond;
            long long fraction = ticks % perSecond;
            if (fraction < 0)
            {
                fraction += perSecond;
                --second;
            }
            micro = fraction * 1000000 / perSecond;
            parts = &t_seconds[m_shortForm ? 1 : 0];
            if (!parts->filled || parts->second != second)
            {
                FillParts(*parts, t, m_shortForm);
                parts->second = second;
                parts->filled = true;
            }
        }

        // Straight into out, piece by piece. Of the six digits of the microseconds the first
        // m_fracDigits are kept: cut, not rounded.
        const int keep = std::clamp(m_fracDigits, 0, 6);
        Text fraction;
        fraction.Char(L'.');
        fraction.Digits(micro / c_powersOf10[6 - keep], keep);
        std::size_t size = parts->before.CopyTo(out);
        size += fraction.CopyTo(out + size);
        return size + parts->after.CopyTo(out + size);
    }
}

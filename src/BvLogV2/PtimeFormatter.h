#pragma once
// Time stamps as text: the time part, "." and the fractional seconds cut (not rounded) to
// fracDigits digits, a blank, the date part. Short form: "14:03:07.042 12/11"; long form:
// "2026-12-11 14:03:07.042 12/11/2026". Immutable after construction; any thread.

#include <cstddef>
#include <string>

namespace boost { namespace posix_time { class ptime; } }

namespace Utils
{
    class PtimeFormatter
    {
    public:
        PtimeFormatter(bool shortForm, int fracDigits);

        std::wstring FormatTime(const boost::posix_time::ptime& t) const;
        // The same text appended to 'out'.
        void AppendTime(std::wstring& out, const boost::posix_time::ptime& t) const;
        // The same text written to out[0..c_maxChars); returns its length.
        static constexpr std::size_t c_maxChars = 48;
        std::size_t WriteTime(wchar_t* out, const boost::posix_time::ptime& t) const;
        // The fractional seconds as 6 digits (microseconds).
        std::wstring GetFracSec(const boost::posix_time::ptime& t) const;

    private:
        const bool m_shortForm;
        const int m_fracDigits;
    };
}

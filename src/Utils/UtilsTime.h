#pragma once
// A time of day with milliseconds, or null (a default-made time holds nothing).
//
// Formats itself under letter patterns and parses text under the same patterns:
//   h / hh   hour, as needed / two digits ('h' writes 1..12 when the format holds "AP" or "ap",
//            anywhere, quoted text included); H / HH the same, never twelve-hour
//   m / mm   minute;  s / ss   second;  z / zzz   milliseconds (as needed / three digits)
//   AP / ap  "AM"/"PM" or "am"/"pm";  'text'  copied (formatting) or skipped unread (parsing)
// Other characters are copied; a parse skips one text character for each without comparing.
// A letter run of another length raises InvalidTimeFormat whose text is the run ('h' letters for
// 'H' too). Parsing: empty text gives null; a field the text does not match gives null; fields
// out of range raise BadTime "BadTime"; text after the last field is ignored.
//
// Formatting, AsSeconds and arithmetic on a null time are the fatal assertion "!m_isNull".
// A plain value without locking; const operations fill a cache, so one value is not read by two
// threads at once.

#include <string>

#include "ESS/ErrorsSubsystem.h"
#include "Platform/PlatformTypes.h"
#include "Utils/ComparableT.h"

namespace Utils
{
    class Time : public ComparableT<Time>
    {
    public:
        ESS_TYPEDEF(InvalidTimeFormat);
        ESS_TYPEDEF(BadTime);

        static constexpr int CHoursInDay = 24;
        static constexpr int CMinutesInHour = 60;
        static constexpr int CSecInMinute = 60;
        static constexpr int CMsInSec = 1000;

        Time() = default;
        // Raises BadTime when a field is out of range.
        Time(Platform::byte hour, Platform::byte minute, Platform::byte second = 0, Platform::word msec = 0);
        // The same fields, or a null time when one is out of range (never raises).
        static Time FromFields(int hour, int minute, int second, int msec);

        bool IsNull() const { return m_isNull; }
        bool IsValid() const;
        void AssertNotNull() const;

        int Hour() const { return m_hour; }
        int Minute() const { return m_minute; }
        int Second() const { return m_second; }
        int Msec() const { return m_msec; }

        int ToInteger() const;  // milliseconds since midnight
        int AsSeconds() const;
        static int SecondsInDay() { return CHoursInDay * CMinutesInHour * CSecInMinute; }

        // -1, 0, 1; a null time is less than any other, two null times are equal.
        int Compare(const Time& other) const;

        // Moves forward, wrapping at midnight; returns the number of midnights crossed.
        int AddTicksToTime(Platform::dword ms);

        std::string ToString(const std::string& format) const;
        static Time FromString(const std::string& text, const std::string& format);
        static bool FromString(const std::string& text, const std::string& format, Time& out);

    private:
        bool m_isNull = true;
        Platform::word m_msec = 0;
        Platform::byte m_second = 0;
        Platform::byte m_minute = 0;
        Platform::byte m_hour = 0;
        mutable int m_cache = -1;  // ToInteger(), -1 while not computed
    };
}

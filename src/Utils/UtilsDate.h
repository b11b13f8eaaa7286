#pragma once
// A date of the Gregorian calendar, or null (a default-made date holds nothing).
//
// Formats itself under letter patterns and parses text under the same patterns:
//   d / dd     day, as needed / two digits
//   M / MM     month as a number; MMM / MMMM its short / full English name (formatting only)
//   yy / yyyy  year: the last two characters / at least four digits; parsing "yy" takes
//              below 50 as 20xx, else 19xx
//   'text'     copied (formatting) or skipped unread (parsing)
// Other characters are copied; a parse skips one text character for each without comparing.
// A letter run of another length raises InvalidDateFormat whose text is the run. Parsing: empty
// text gives null, a field the text does not match gives null, a four-digit year before 1900 gives
// null; an impossible date raises BadDate "BadDate"; text after the last field is ignored.
//
// Years are 16-bit: NextDay wraps from 65535 to year 0, and adding days is closed-form.
// Formatting, AsDays and arithmetic on a null date are the fatal assertion "!m_isNull".
// A plain value without locking; const operations fill a cache.

#include <cstdint>
#include <string>

#include "ESS/ErrorsSubsystem.h"
#include "Platform/PlatformTypes.h"
#include "Utils/ComparableT.h"

namespace Utils
{
    class Date : public ComparableT<Date>
    {
    public:
        ESS_TYPEDEF(InvalidDateFormat);
        ESS_TYPEDEF(BadDate);

        static constexpr int CMaxDayInMonth = 31;
        static constexpr int CMonthInYear = 12;
        static constexpr int CDefaultYear = 1900;

        Date() = default;
        // Raises BadDate for an impossible date.
        Date(Platform::word year, Platform::byte month, Platform::byte day);
        // The same fields, or a null date when they do not make a date (never raises).
        static Date FromFields(Platform::word year, int month, int day);

        bool IsNull() const { return m_isNull; }
        bool IsValid() const;
        void AssertNotNull() const;

        int Year() const { return m_year; }
        int Month() const { return m_month; }
        int Day() const { return m_day; }

        void NextDay();
        void AddDaysToDate(unsigned int n);

        // -1, 0, 1 by year, month and day; a null date is less than any other.
        int Compare(const Date& other) const;

        // 365 * y + (y - 1) / 4 - (y - 1) / 100 + (y - 1) / 400 + the days of the year so far
        // (1 January of year 1 is 366); differences are the days between two dates.
        int AsDays() const;

        std::string ToString(const std::string& format) const;
        static Date FromString(const std::string& text, const std::string& format);
        static bool FromString(const std::string& text, const std::string& format, Date& out);

    private:
        std::int64_t Key() const;

        bool m_isNull = true;
        Platform::byte m_day = 1;
        Platform::byte m_month = 1;
        Platform::word m_year = CDefaultYear;
        mutable std::int64_t m_cache = -1;  // comparison key, -1 while not computed
    };
}

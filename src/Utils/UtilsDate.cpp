/*
 * Keeps a calendar date as year, month and day and turns it into other forms on demand: text, a
 * comparison key, a day count. Formatting and parsing give DateTimeFormat's walkers a letter test
 * and callbacks, and the helpers here handle one run of a letter at a time. Adding days converts
 * the date to a day number counted from 1 January of year 0, adds modulo the length of the whole
 * 16-bit year range and converts back. Changing a date in place has to drop the cached key, or
 * later comparisons would use the old date.
 */
#include "Utils/UtilsDate.h"

#include "Utils/DateTimeFormat.h"
#include "Utils/MonthInfoTable.h"

namespace Utils
{
    namespace
    {
        using namespace DateTimeFormat;

        // Never returns, which lets callers use it as the last branch of a function that yields a
        // value.
        [[noreturn]] void BadDateRun(char letter, std::size_t run)
        {
            ESS_THROW(Date::InvalidDateFormat, std::string(run, letter));
        }

        std::string DayToString(int day, std::size_t run)
        {
            ESS_ASSERT((day > 0) && (day <= Date::CMaxDayInMonth));
            if (run != 1 && run != 2)
                BadDateRun('d', run);
            return Number(day, static_cast<int>(run));
        }

        std::string MonthToString(int month, std::size_t run)
        {
            ESS_ASSERT((month > 0) && (month <= Date::CMonthInYear));
            switch (run)
            {
            case 1:
            case 2: return Number(month, static_cast<int>(run));
            case 3: return CMonthInfoTable.Info(month).m_shortName;
            case 4: return CMonthInfoTable.Info(month).m_fullName;
            default: BadDateRun('M', run);
            }
        }

        std::string YearToString(int year, std::size_t run)
        {
            if (run == 4)
                return Number(year, 4);
            if (run != 2)
                BadDateRun('y', run);
            // Padding to two characters first keeps size() - 2 from going below zero: year 5 gives
            // "05", year 2024 gives "24".
            const std::string text = Number(year, 2);
            return text.substr(text.size() - 2);
        }

        bool IsDateLetter(char c) { return c == 'd' || c == 'M' || c == 'y'; }

        // The parse step of one field letter: checks the run, reads the number.
        bool DateFieldFromString(const std::string& text, std::size_t& tpos, char letter, std::size_t run,
                             int& value)
        {
            const bool year = letter == 'y';
            const bool allowed = year ? (run == 2 || run == 4) : (run == 1 || run == 2);
            // The pattern is checked before the text is read, so a bad run raises even where the
            // text would not have matched.
            if (!allowed)
                BadDateRun(letter, run);
            std::size_t read = 0;
            if (!ExtractNumber(text, tpos, run, year ? 4 : 2, value, read))
                return false;
            tpos += read;
            if (year && run == 2)
                value += value < 50 ? 2000 : 1900;
            return true;
        }

        // ---- the calendar as a ring of 65536 years (year 65535 is followed by year 0) ----------

        constexpr std::int64_t c_ringYears = 65536;

        // Days of the years [0, year); year 0 is a leap year.
        std::int64_t DaysBeforeYear(std::int64_t year)
        {
            // The formula does not hold for year 0: with y = -1 its divisions give 0 and the final
            // + 1 would make the answer 1. That + 1 is the leap day of year 0, so year 1 starts at
            // 365 + 1 = 366.
            if (year == 0)
                return 0;
            const std::int64_t y = year - 1;
            return 365 * year + y / 4 - y / 100 + y / 400 + 1;
        }

        // Zero-based: 1 January of year 0 is 0, which is what lets AddDaysToDate use a plain
        // remainder.
        std::int64_t Ordinal(Platform::word year, int month, int day)
        {
            return DaysBeforeYear(year) + CMonthInfoTable.DaysBeforeMonth(month, year) + day - 1;
        }
    }

    Date::Date(Platform::word year, Platform::byte month, Platform::byte day)
        : m_isNull(false), m_day(day), m_month(month), m_year(year)
    {
        // IsValid rejects a null date, so m_isNull has to be false already when it is called.
        if (!IsValid())
        {
            m_isNull = true;
            ESS_THROW(BadDate, "BadDate");
        }
    }

    // Takes month and day as int and checks them before narrowing; a month of 257 cut to a byte
    // would pass as January.
    Date Date::FromFields(Platform::word year, int month, int day)
    {
        Date d;
        if (!MonthInfoTable::ValidMonthNo(month) || day < 1 || day > CMonthInfoTable.DaysInMonth(month, year))
            return d;
        d.m_isNull = false;
        d.m_year = year;
        d.m_month = static_cast<Platform::byte>(month);
        d.m_day = static_cast<Platform::byte>(day);
        return d;
    }

    bool Date::IsValid() const
    {
        // The month is checked before DaysInMonth is asked about it; keep this order.
        return !m_isNull && MonthInfoTable::ValidMonthNo(m_month) && m_day >= 1 &&
               m_day <= CMonthInfoTable.DaysInMonth(m_month, m_year);
    }

    void Date::AssertNotNull() const
    {
        ESS_ASSERT(!m_isNull);
    }

    void Date::NextDay()
    {
        AssertNotNull();
        m_cache = -1;
        if (++m_day <= CMonthInfoTable.DaysInMonth(m_month, m_year))
            return;
        m_day = 1;
        if (++m_month <= CMonthInYear)
            return;
        m_month = 1;
        ++m_year;  // wraps from 65535 to 0
    }

    void Date::AddDaysToDate(unsigned int n)
    {
        AssertNotNull();
        m_cache = -1;
        const std::int64_t ringDays = DaysBeforeYear(c_ringYears);
        // The remainder closes the ring: 31 December 65535 is the last ordinal, and one more day
        // gives 0, 1 January of year 0, just as NextDay does.
        const std::int64_t target = (Ordinal(m_year, m_month, m_day) + n % ringDays) % ringDays;

        // 400 years have 146097 days, so this estimates the year from the average length and the
        // loops correct it. 1 January of year 303 is day 110668; the estimate is 302 and the
        // second loop moves it to 303.
        std::int64_t year = target * 400 / 146097;  // at most one year off
        while (DaysBeforeYear(year) > target)
            --year;
        while (DaysBeforeYear(year + 1) <= target)
            ++year;
        m_year = static_cast<Platform::word>(year);
        int dayOfYear = static_cast<int>(target - DaysBeforeYear(year));
        int month = 1;
        // Takes off whole months until the rest fits into one. Day 60 of a leap year: 60 - 31 =
        // 29, 29 - 29 = 0, so month 3, day 1.
        for (; dayOfYear >= CMonthInfoTable.DaysInMonth(month, m_year); ++month)
            dayOfYear -= CMonthInfoTable.DaysInMonth(month, m_year);
        m_month = static_cast<Platform::byte>(month);
        m_day = static_cast<Platform::byte>(dayOfYear + 1);
    }

    std::int64_t Date::Key() const
    {
        // Year, month and day sit in separate digits of base 256, so the keys order as the dates
        // do. The year's share reaches 65535 * 65536, more than 32 bits hold. A valid date's key
        // is above 0, so a negative cache can only mean "not computed".
        if (m_cache < 0)
            m_cache = std::int64_t(m_year) * 65536 + m_month * 256 + m_day;
        return m_cache;
    }

    int Date::Compare(const Date& other) const
    {
        // Nulls are settled before Key(), which would build a key from the fields of a null date
        // too. Two nulls compare equal.
        if (m_isNull || other.m_isNull)
            return CompareToInt(!m_isNull, !other.m_isNull);
        return CompareToInt(Key(), other.Key());
    }

    int Date::AsDays() const
    {
        AssertNotNull();
        const int y = m_year;
        // y - 1 counts the leap days of earlier years; this year's own comes in through
        // DaysBeforeMonth, which is given the year.
        return 365 * y + (y - 1) / 4 - (y - 1) / 100 + (y - 1) / 400 +
               CMonthInfoTable.DaysBeforeMonth(m_month, m_year) + m_day;
    }

    std::string Date::ToString(const std::string& format) const
    {
        AssertNotNull();
        auto none = [](std::size_t, std::string&) -> std::size_t { return 0; };
        auto field = [this](char c, std::size_t run)
            {
                if (c == 'd')
                    return DayToString(m_day, run);
                if (c == 'M')
                    return MonthToString(m_month, run);
                return YearToString(m_year, run);
            };
        return FormatWalk(format, IsDateLetter, none, field);
    }

    Date Date::FromString(const std::string& text, const std::string& format)
    {
        if (text.empty())
            return Date();
        // Fields that the pattern does not name keep these values: "MM/yyyy" yields the first of
        // the month.
        int fields[3] = {CDefaultYear, 1, 1};  // year, month, day
        auto none = [](std::size_t, std::size_t&) -> std::size_t { return 0; };
        auto field = [&](char c, std::size_t run, std::size_t& tpos)
            {
                const int index = c == 'y' ? 0 : c == 'M' ? 1 : 2;
                return DateFieldFromString(text, tpos, c, run, fields[index]);
            };
        if (!ParseWalk(format, IsDateLetter, none, field) || fields[0] < CDefaultYear)
            return Date();
        // Values that were read but make no date, such as 31 February, raise here instead of
        // giving null.
        return Date(static_cast<Platform::word>(fields[0]), static_cast<Platform::byte>(fields[1]),
                    static_cast<Platform::byte>(fields[2]));
    }

    bool Date::FromString(const std::string& text, const std::string& format, Date& out)
    {
        // When the parse raises, the assignment is not reached and out keeps its old value.
        out = FromString(text, format);
        return out.IsValid();
    }
}

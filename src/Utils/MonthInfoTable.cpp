/*
 * Answers questions about month lengths and names from one constant table. Lookups by month number
 * go through Info, which checks the range and shifts to a zero-based row; the day counts build on
 * it and pick the common or leap column by year.
 */
#include "Utils/MonthInfoTable.h"

#include "ESS/ErrorsSubsystem.h"

namespace Utils
{
    namespace
    {
        constexpr MonthInfoTable::MonthInfo c_months[MonthInfoTable::CMonthInYear] = {
            {31, 31, "Jan", "January"},   {28, 29, "Feb", "February"}, {31, 31, "Mar", "March"},
            {30, 30, "Apr", "April"},     {31, 31, "May", "May"},      {30, 30, "Jun", "June"},
            {31, 31, "Jul", "July"},      {31, 31, "Aug", "August"},   {30, 30, "Sep", "September"},
            {31, 31, "Oct", "October"},   {30, 30, "Nov", "November"}, {31, 31, "Dec", "December"},
        };
    }

    const MonthInfoTable CMonthInfoTable;

    bool MonthInfoTable::IsLeapYear(Platform::word year)
    {
        return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    }

    const MonthInfoTable::MonthInfo& MonthInfoTable::Info(int monthNo) const
    {
        ESS_ASSERT(ValidMonthNo(monthNo));
        return c_months[monthNo - 1];
    }

    int MonthInfoTable::DaysInMonth(int monthNo, Platform::word year) const
    {
        const MonthInfo& info = Info(monthNo);
        return IsLeapYear(year) ? info.m_daysLeap : info.m_days;
    }

    int MonthInfoTable::DaysBeforeMonth(int monthNo, Platform::word year) const
    {
        // Checked here as well, since the loop alone would give 0 for month 0 and 365 for month 13
        // of a common year. March 2024 gives 31 + 29 = 60.
        ESS_ASSERT(ValidMonthNo(monthNo));
        int days = 0;
        for (int m = 1; m < monthNo; ++m)
            days += DaysInMonth(m, year);
        return days;
    }
}

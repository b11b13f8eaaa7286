#pragma once
// The months of the Gregorian calendar: days in a common and a leap year, short and full English
// names. One constant table, usable during static initialisation; read-only, any thread.

#include "Platform/PlatformTypes.h"

namespace Utils
{
    class MonthInfoTable
    {
    public:
        struct MonthInfo
        {
            int m_days;
            int m_daysLeap;
            const char* m_shortName;
            const char* m_fullName;
        };

        static constexpr int CMonthInYear = 12;

        static bool ValidMonthNo(int monthNo) { return monthNo >= 1 && monthNo <= CMonthInYear; }

        // Divisible by 4 and either not by 100 or by 400.
        static bool IsLeapYear(Platform::word year);

        // Fatal "ValidMonthNo(monthNo)" outside 1..12, for all of these.
        int DaysInMonth(int monthNo, Platform::word year) const;
        int DaysBeforeMonth(int monthNo, Platform::word year) const;  // of the months before it
        const MonthInfo& Info(int monthNo) const;
    };

    extern const MonthInfoTable CMonthInfoTable;
}

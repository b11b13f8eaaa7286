/*
 * Joins a date and a time of day, leaving the work to the two parts and carrying whole days from
 * the time over to the date.
 */
#include "Utils/UtilsDateTime.h"

namespace Utils
{
    void DateTime::AddTicksToDateTime(Platform::dword ms)
    {
        ESS_ASSERT(!IsNull());
        // The time goes first because it yields the days to add: 23:59:59.500 plus 1000 ms becomes
        // 00:00:00.500 and one day.
        const int days = m_time.AddTicksToTime(ms);
        m_date.AddDaysToDate(static_cast<unsigned int>(days));
    }

    int DateTime::Compare(const DateTime& other) const
    {
        const int byDate = m_date.Compare(other.m_date);
        return byDate != 0 ? byDate : m_time.Compare(other.m_time);
    }

    std::string DateTime::ToString(const std::string& dateFormat, const std::string& timeFormat) const
    {
        ESS_ASSERT(!IsNull());
        return m_date.ToString(dateFormat) + " " + m_time.ToString(timeFormat);
    }
}

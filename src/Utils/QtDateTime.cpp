/*
 * Set stores the Qt value and marks the parts stale; the getters go through ResolveIsNeeded, which
 * derives both parts together and then reuses them until the next Set.
 */
#include "Utils/QtDateTime.h"

namespace Utils
{
    void QtDateTime::Set(const QDateTime& dt)
    {
        m_dateTime = dt;
        m_state = c_set;
    }

    void QtDateTime::ResolveIsNeeded() const
    {
        ESS_ASSERT(!IsNull());
        if (m_state == c_derived)
            return;
        m_state = c_derived;
        const QDate date = m_dateTime.date();
        const QTime time = m_dateTime.time();
        // The year is kept in 16 bits, as the date type holds it.
        m_date = Date::FromFields(static_cast<Platform::word>(date.year()), date.month(), date.day());
        m_time = Time::FromFields(time.hour(), time.minute(), time.second(), time.msec());
    }

    const Date& QtDateTime::GetDate() const
    {
        ResolveIsNeeded();
        // The reference is to the member, so its content changes when the parts are derived again
        // after a Set.
        return m_date;
    }

    const Time& QtDateTime::GetTime() const
    {
        ResolveIsNeeded();
        return m_time;
    }
}

#pragma once
// A date and a time of day together (see UtilsDate.h and UtilsTime.h for their text patterns).
// Null when either part is null; formatting and arithmetic on it are the fatal "!IsNull()".

#include <string>

#include "Utils/ComparableT.h"
#include "Utils/UtilsDate.h"
#include "Utils/UtilsTime.h"

namespace Utils
{
    class DateTime : public ComparableT<DateTime>
    {
    public:
        DateTime() = default;
        DateTime(const Date& date, const Time& time) : m_date(date), m_time(time) {}

        bool IsNull() const { return m_date.IsNull() || m_time.IsNull(); }
        const Date& GetDate() const { return m_date; }
        const Time& GetTime() const { return m_time; }

        // The time moves forward by ms and the date by the midnights it crossed.
        void AddTicksToDateTime(Platform::dword ms);

        // The dates decide; equal (or both null) dates leave it to the times.
        int Compare(const DateTime& other) const;

        // The date's text, one blank, the time's text.
        std::string ToString(const std::string& dateFormat, const std::string& timeFormat) const;

    private:
        Date m_date;
        Time m_time;
    };
}

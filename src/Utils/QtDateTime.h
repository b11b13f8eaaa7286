#pragma once
// A QDateTime with its date and time of day derived once as Utils::Date and Utils::Time.
//
// Null until a QDateTime is set. The parts are derived on the first ResolveIsNeeded() (the part
// getters call it) and again after every Set(); a field Qt reports out of range gives a null part,
// never an error. ResolveIsNeeded() on a null object is the fatal assertion "!IsNull()".
// Const operations fill the parts: one object is not read by two threads at once.

#include <QDateTime>

#include "Utils/UtilsDate.h"
#include "Utils/UtilsTime.h"

namespace Utils
{
    class QtDateTime
    {
    public:
        QtDateTime() = default;
        explicit QtDateTime(const QDateTime& dt) { Set(dt); }

        static QtDateTime CurrentDateTime() { return QtDateTime(QDateTime::currentDateTime()); }

        void Set(const QDateTime& dt);
        bool IsNull() const { return m_state == c_null; }
        const QDateTime& Get() const { return m_dateTime; }

        void ResolveIsNeeded() const;
        const Date& GetDate() const;
        const Time& GetTime() const;

    private:
        enum { c_null = 0, c_set = 1, c_derived = 2 };

        mutable int m_state = c_null;
        QDateTime m_dateTime;
        mutable Date m_date;
        mutable Time m_time;
    };
}

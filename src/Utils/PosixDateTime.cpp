/*
 * Converts Boost times to Qt ones, parses HTTP dates and hands out the console streams' locales.
 * ToQt copies calendar fields without shifting them. FromHttpDate reads the text with Boost's
 * facet, writes the result back in the same format and accepts it only if both texts agree.
 */
#include "Utils/PosixDateTime.h"

#include <iostream>
#include <sstream>

#include <boost/date_time/local_time/local_time.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>

#include <QDateTime>

#include "Utils/StringUtils.h"

namespace Utils
{
    template<> std::locale GetLocale<char>() { return std::cout.getloc(); }

    template<> std::locale GetLocale<wchar_t>() { return std::wcout.getloc(); }

    namespace PosixDateTime
    {
        QDateTime ToQt(const boost::posix_time::ptime& t)
        {
            // Special values have no calendar fields to copy.
            if (t.is_special())
                return QDateTime();
            const boost::posix_time::time_duration day = t.time_of_day();
            const boost::gregorian::date date = t.date();
            // Ticks are scaled by the library's own resolution, so this holds for microsecond and
            // nanosecond builds. With microseconds, 123456 ticks give 123456 * 1000 / 1000000 =
            // 123 ms; the rest is cut off, not rounded.
            const QTime time(static_cast<int>(day.hours()), static_cast<int>(day.minutes()),
                             static_cast<int>(day.seconds()),
                             static_cast<int>(day.fractional_seconds() * 1000 /
                                              boost::posix_time::time_duration::ticks_per_second()));
            return QDateTime(QDate(date.year(), date.month(), date.day()), time, Qt::LocalTime);
        }

        boost::posix_time::ptime FromHttpDate(const std::wstring& text)
        {
            using namespace boost::local_time;
            const char* const format = "%a, %d %b %Y %H:%M:%S GMT";
            try
            {
                const std::string narrow = UnicodeToLocaleString(text);
                std::istringstream in(narrow);
                // The classic locale keeps day and month names English whatever the process locale
                // is. The new locale owns the facet and deletes it.
                in.imbue(std::locale(std::locale::classic(), new boost::posix_time::time_input_facet(format)));
                // Without a time zone, utc_time() returns the fields as read. The special starting
                // value remains if the read assigns nothing, and the check below then returns it.
                local_date_time value(boost::date_time::not_a_date_time, time_zone_ptr());
                in >> value;
                const boost::posix_time::ptime t = value.utc_time();
                if (t.is_special())
                    return t;
                // The reader is lenient: it fills a missing year, carries an hour of 25 into the
                // next day and ignores the weekday. Only text that spells this very time counts.
                std::ostringstream out;
                out.imbue(std::locale(std::locale::classic(), new boost::posix_time::time_facet(format)));
                out << t;
                // "Wed, 05 Mar 2024 13:45:30 GMT" is written back as "Tue, 05 Mar 2024 13:45:30
                // GMT", so the texts differ and it is refused.
                return out.str() == narrow ? t : boost::posix_time::ptime(boost::date_time::not_a_date_time);
            }
            catch (const std::exception&)
            {
                // The facet reports some impossible fields by raising; that too is "not a date".
                return boost::posix_time::ptime(boost::date_time::not_a_date_time);
            }
        }
    }
}

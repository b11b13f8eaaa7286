#pragma once
// Conversions between Boost.DateTime's ptime and Qt's QDateTime, HTTP dates, and the locales that
// Boost date-time text formatting is built on. Stateless; any thread.

#include <locale>
#include <string>

#include <boost/date_time/posix_time/ptime.hpp>

class QDateTime;

namespace Utils
{
    // A copy of the locale imbued in std::cout (char) or std::wcout (wchar_t).
    template<class TChar>
    std::locale GetLocale();

    template<> std::locale GetLocale<char>();
    template<> std::locale GetLocale<wchar_t>();

    namespace PosixDateTime
    {
        // The calendar fields of t taken as local time, milliseconds kept (no time-zone
        // conversion); not-a-date-time and the infinities give a null QDateTime.
        QDateTime ToQt(const boost::posix_time::ptime& t);

        // "Tue, 05 Mar 2024 13:45:30 GMT" (RFC 1123) as a UTC time; any other text gives
        // not-a-date-time. Never raises.
        boost::posix_time::ptime FromHttpDate(const std::wstring& text);
    }
}

/*
 * Keeps a time of day as hour, minute, second and millisecond and converts it to and from text, to
 * seconds and to a millisecond count used for comparing. Formatting and parsing run through
 * DateTimeFormat's walkers, which call back here for each run of a field letter and for the
 * half-of-day marker. The hour is held in 24-hour form throughout; the marker matters only while
 * text is written or read. Adding milliseconds carries from field to field and returns the days
 * that overflow, which DateTime adds to its date.
 */
#include "Utils/UtilsTime.h"

#include "Utils/DateTimeFormat.h"

namespace Utils
{
    namespace
    {
        using namespace DateTimeFormat;

        const char* const CAmPmLow = "ap";
        const char* const CAmPmHi = "AP";
        const char* const CAmLow = "am";
        const char* const CAmHi = "AM";
        const char* const CPmLow = "pm";
        const char* const CPmHi = "PM";

        // The exception text is the offending run itself, so four letters "h" give "hhhh".
        [[noreturn]] void BadTimeRun(char letter, std::size_t run)
        {
            ESS_THROW(Time::InvalidTimeFormat, std::string(run, letter));
        }

        std::string HourToString(int hour, std::size_t run, bool twelveHour)
        {
            ESS_ASSERT((hour >= 0) && (hour < Time::CHoursInDay));
            if (run != 1 && run != 2)
                BadTimeRun('h', run);
            // 15 prints as 3, while 12 stays 12 so that noon reads as 12.
            if (twelveHour && hour > 12)
                hour -= 12;
            return Number(hour, static_cast<int>(run));
        }

        std::string MinuteToString(int minute, std::size_t run)
        {
            ESS_ASSERT((minute >= 0) && (minute < Time::CMinutesInHour));
            if (run != 1 && run != 2)
                BadTimeRun('m', run);
            return Number(minute, static_cast<int>(run));
        }

        std::string SecToString(int sec, std::size_t run)
        {
            ESS_ASSERT((sec >= 0) && (sec < Time::CSecInMinute));
            if (run != 1 && run != 2)
                BadTimeRun('s', run);
            return Number(sec, static_cast<int>(run));
        }

        // The value is a count of milliseconds, not a decimal fraction: 7 ms is "7" under "z" and
        // "007" under "zzz".
        std::string MSecToString(int msec, std::size_t run)
        {
            ESS_ASSERT((msec >= 0) && (msec < Time::CMsInSec));
            if (run != 1 && run != 3)
                BadTimeRun('z', run);
            return Number(msec, static_cast<int>(run));
        }

        // Expects the 24-hour value, not one already reduced by HourToString; 12 and above are the
        // second half of the day.
        std::string APToString(int hour, bool upper)
        {
            if (hour < 12)
                return upper ? CAmHi : CAmLow;
            return upper ? CPmHi : CPmLow;
        }

        bool HasTwelveHourMarker(const std::string& format)
        {
            return format.find(CAmPmHi) != std::string::npos || format.find(CAmPmLow) != std::string::npos;
        }

        bool RunOneOrTwo(std::size_t run) { return run == 1 || run == 2; }
        bool RunOneToThree(std::size_t run) { return run >= 1 && run <= 3; }

        // The parse step of one field letter: checks the run, reads the number.
        bool TimeFieldFromString(const std::string& text, std::size_t& tpos, char letter, std::size_t run,
                             int& value)
        {
            const bool msec = letter == 'z';
            // The accepted runs differ from formatting in one case: "zz" can be parsed, while
            // MSecToString refuses it. An "H" run is reported with the letter "h", as HourToString
            // does.
            if (!(msec ? RunOneToThree(run) : RunOneOrTwo(run)))
                BadTimeRun(letter == 'H' ? 'h' : letter, run);
            std::size_t read = 0;
            if (!ExtractNumber(text, tpos, run, msec ? 3 : 2, value, read))
                return false;
            tpos += read;
            return true;
        }

        bool IsTimeLetter(char c) { return c == 'h' || c == 'H' || c == 'm' || c == 's' || c == 'z'; }

        // The half-of-day marker of the text at tpos applied to the hour; false: the text is not
        // a time of this format.
        bool ApplyAmPm(const std::string& text, std::size_t tpos, bool hour24Parsed, int& hour)
        {
            // Both marker characters have to be present, because the caller moves two characters
            // on after success.
            if (tpos + 2 > text.size())
                return false;
            // An hour read under "H" is already complete, so the marker's two characters are
            // passed over without being compared.
            if (hour24Parsed)
                return true;
            const std::string marker = text.substr(tpos, 2);
            if (hour > 11)
                return marker != CAmLow && marker != CAmHi;
            // The hour is at most 11 here, so the sum stays within 12..23: "3 PM" gives 15.
            if (marker == CPmLow || marker == CPmHi)
                hour += 12;
            return true;
        }
    }

    Time::Time(Platform::byte hour, Platform::byte minute, Platform::byte second, Platform::word msec)
        : m_isNull(false), m_msec(msec), m_second(second), m_minute(minute), m_hour(hour)
    {
        // Needs m_isNull to be false already, because IsValid answers false for a null time.
        if (!IsValid())
        {
            m_isNull = true;
            ESS_THROW(BadTime, "BadTime");
        }
    }

    // Checks the plain int values before they are narrowed; an hour of 256 cut to a byte would
    // pass as 0. A failed check returns the null time made at the top.
    Time Time::FromFields(int hour, int minute, int second, int msec)
    {
        Time t;
        if (hour < 0 || hour >= CHoursInDay || minute < 0 || minute >= CMinutesInHour || second < 0 ||
            second >= CSecInMinute || msec < 0 || msec >= CMsInSec)
            return t;
        t.m_isNull = false;
        t.m_hour = static_cast<Platform::byte>(hour);
        t.m_minute = static_cast<Platform::byte>(minute);
        t.m_second = static_cast<Platform::byte>(second);
        t.m_msec = static_cast<Platform::word>(msec);
        return t;
    }

    bool Time::IsValid() const
    {
        return !m_isNull && m_hour < CHoursInDay && m_minute < CMinutesInHour && m_second < CSecInMinute &&
               m_msec < CMsInSec;
    }

    void Time::AssertNotNull() const
    {
        ESS_ASSERT(!m_isNull);
    }

    int Time::ToInteger() const
    {
        // Midnight counts as 0 milliseconds, which this test does not accept as cached, so it is
        // simply computed again with the same answer.
        if (m_cache > 0)
            return m_cache;
        m_cache = (m_hour * 3600 + m_minute * 60 + m_second) * CMsInSec + m_msec;
        return m_cache;
    }

    int Time::AsSeconds() const
    {
        AssertNotNull();
        return m_hour * 3600 + m_minute * 60 + m_second;
    }

    int Time::Compare(const Time& other) const
    {
        // Has to come before ToInteger, which does not check for null. Two null times are equal,
        // and a null one is less than any real time.
        if (m_isNull || other.m_isNull)
            return CompareToInt(!m_isNull, !other.m_isNull);
        return CompareToInt(ToInteger(), other.ToInteger());
    }

    int Time::AddTicksToTime(Platform::dword ms)
    {
        AssertNotNull();
        // The fields are about to change, and ToInteger would go on returning the old count.
        m_cache = -1;
        // Adds to one field the part of the amount that belongs to it and returns the carry, 0 or
        // 1. The field and the remainder are each below the limit, so their sum is below twice the
        // limit and one subtraction is enough.
        auto step = [](int& field, Platform::dword add, int limit)
            {
                field += static_cast<int>(add % static_cast<Platform::dword>(limit));
                if (field < limit)
                    return 0u;
                field -= limit;
                return 1u;
            };
        int msec = m_msec, sec = m_second, minute = m_minute, hour = m_hour;
        // Each line turns its amount into whole units of the next field plus the carry, so the
        // lines must run from small to large. 10:59:59.900 plus 200 ms: 1100 leaves 100 and
        // carries 1, the seconds and then the minutes reach 60 and carry, the hour becomes 11 and
        // days is 0.
        const Platform::dword seconds = ms / CMsInSec + step(msec, ms, CMsInSec);
        const Platform::dword minutes = seconds / CSecInMinute + step(sec, seconds, CSecInMinute);
        const Platform::dword hours = minutes / CMinutesInHour + step(minute, minutes, CMinutesInHour);
        const Platform::dword days = hours / CHoursInDay + step(hour, hours, CHoursInDay);
        m_msec = static_cast<Platform::word>(msec);
        m_second = static_cast<Platform::byte>(sec);
        m_minute = static_cast<Platform::byte>(minute);
        m_hour = static_cast<Platform::byte>(hour);
        // A 32-bit count of milliseconds spans less than 50 days, so the cast loses nothing.
        return static_cast<int>(days);
    }

    std::string Time::ToString(const std::string& format) const
    {
        AssertNotNull();
        // Found out before the walk, because the marker usually follows the hour in a pattern and
        // the hour is written first.
        const bool twelveHour = HasTwelveHourMarker(format);
        auto amPm = [&](std::size_t pos, std::string& out) -> std::size_t
            {
                if (!IsAmPmMarker(format, pos))
                    return 0;
                // Uses m_hour, which HourToString leaves unreduced since it works on its own copy.
                // The marker's first letter decides the case, and the 2 returned is the marker's
                // length in the pattern.
                out += APToString(m_hour, format[pos] == 'A');
                return 2;
            };
        auto field = [&](char c, std::size_t run)
            {
                switch (c)
                {
                case 'h': return HourToString(m_hour, run, twelveHour);
                case 'H': return HourToString(m_hour, run, false);
                case 'm': return MinuteToString(m_minute, run);
                case 's': return SecToString(m_second, run);
                default: return MSecToString(m_msec, run);
                }
            };
        return FormatWalk(format, IsTimeLetter, amPm, field);
    }

    Time Time::FromString(const std::string& text, const std::string& format)
    {
        if (text.empty())
            return Time();
        // Fields that the pattern does not name stay 0.
        int fields[4] = {0, 0, 0, 0};  // hour, minute, second, millisecond
        bool hour24Parsed = false;
        auto amPm = [&](std::size_t fpos, std::size_t& tpos) -> std::size_t
            {
                if (!IsAmPmMarker(format, fpos))
                    return 0;
                // Works on the hour read so far, so a pattern has to put the hour before the
                // marker. A mismatch answers c_noMatch, as 0 already means that no marker stands
                // here.
                if (!ApplyAmPm(text, tpos, hour24Parsed, fields[0]))
                    return c_noMatch;
                // Moves on in the text; the 2 returned below counts characters of the pattern.
                tpos += 2;
                return 2;
            };
        auto field = [&](char c, std::size_t run, std::size_t& tpos)
            {
                // "h" and "H" share slot 0; the flag set next is all that tells them apart when
                // the marker is handled.
                const int index = c == 'm' ? 1 : c == 's' ? 2 : c == 'z' ? 3 : 0;
                hour24Parsed = hour24Parsed || c == 'H';
                return TimeFieldFromString(text, tpos, c, run, fields[index]);
            };
        if (!ParseWalk(format, IsTimeLetter, amPm, field))
            return Time();
        // Text that fits the pattern but is out of range, such as hour 25, raises BadTime here,
        // while text that does not fit has already returned null.
        return Time(static_cast<Platform::byte>(fields[0]), static_cast<Platform::byte>(fields[1]),
                    static_cast<Platform::byte>(fields[2]), static_cast<Platform::word>(fields[3]));
    }

    bool Time::FromString(const std::string& text, const std::string& format, Time& out)
    {
        // If the parse raises, out is not assigned; a text that does not fit sets it to null and
        // returns false.
        out = FromString(text, format);
        return out.IsValid();
    }
}

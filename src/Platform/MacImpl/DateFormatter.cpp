/*
 * Makes date formatters that do nothing but carry a pattern. Creation asks the installed pattern
 * function, or the built-in en_US tables when none is installed, and stores the answer as a UTF-16
 * string owned by the formatter. The function is shared process-wide under a mutex.
 */
#include "Platform/MacImpl/DateFormatter.h"

#include <mutex>

#include <QString>

#include "ESS/ErrorsSubsystem.h"

namespace
{
    std::mutex g_mutex;
    MacStandIn::LocalePatterns g_patterns;

    // en_US, as ICU has it.
    boost::optional<std::wstring> EnglishUs(CFDateFormatterStyle date, CFDateFormatterStyle time)
    {
        static const wchar_t* const dates[] = {L"", L"M/d/yy", L"MMM d, y", L"MMMM d, y", L"EEEE, MMMM d, y"};
        static const wchar_t* const times[] = {L"", L"h:mm a", L"h:mm:ss a", L"h:mm:ss a z", L"h:mm:ss a zzzz"};
        // The styles index the tables directly, so values outside 0 to 4 must be turned away
        // first.
        if (date < 0 || date > 4 || time < 0 || time > 4)
            return boost::none;
        std::wstring pattern = dates[date];
        // The separator appears only between two real parts: short date and short time give
        // "M/d/yy, h:mm a", short date alone "M/d/yy". No style for both gives an empty pattern,
        // which still counts as a pattern.
        if (date != kCFDateFormatterNoStyle && time != kCFDateFormatterNoStyle)
            pattern += L", ";
        return pattern + times[time];
    }
}

CFLocaleRef CFLocaleCopyCurrent() { return new CFStandIn::Locale(); }

CFDateFormatterRef CFDateFormatterCreate(CFAllocatorRef, CFLocaleRef locale, CFDateFormatterStyle dateStyle,
                                         CFDateFormatterStyle timeStyle)
{
    if (locale == nullptr)
        return nullptr;
    MacStandIn::LocalePatterns patterns;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // Copied out so the function runs unlocked and may itself call SetLocalePatterns.
        patterns = g_patterns;
    }
    const boost::optional<std::wstring> pattern =
        patterns ? patterns(dateStyle, timeStyle) : EnglishUs(dateStyle, timeStyle);
    if (!pattern)
        return nullptr;
    return new CFStandIn::DateFormatter(QString::fromStdWString(*pattern).toStdU16String());
}

CFStringRef CFDateFormatterGetFormat(CFDateFormatterRef formatter)
{
    ESS_ASSERT(formatter != nullptr);
    return formatter->m_pattern;
}

void MacStandIn::SetLocalePatterns(const LocalePatterns& patterns)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_patterns = patterns;
}

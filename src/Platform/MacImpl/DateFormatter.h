#pragma once
// A stand-in for CoreFoundation's current locale and its date formatter, with their names and
// rules: CFLocaleCopyCurrent and CFDateFormatterCreate return owned references (CFRelease),
// CFDateFormatterGetFormat returns the formatter's own pattern (not owned). The patterns are the
// locale's Unicode (ICU) date patterns: en_US ones by default; tests set a locale's patterns, or
// none (then no formatter is made).

#include <string>

#include <boost/function.hpp>
#include <boost/optional.hpp>

#include "Platform/MacImpl/CoreFoundation.h"

enum CFDateFormatterStyle : CFIndex
{
    kCFDateFormatterNoStyle = 0,
    kCFDateFormatterShortStyle = 1,
    kCFDateFormatterMediumStyle = 2,
    kCFDateFormatterLongStyle = 3,
    kCFDateFormatterFullStyle = 4,
};

namespace CFStandIn
{
    class DateFormatter : public Object
    {
    public:
        explicit DateFormatter(const std::u16string& pattern) : m_pattern(new String(pattern)) {}
        ~DateFormatter() override { m_pattern->Release(); }
        const String* const m_pattern;  // handed out by CFDateFormatterGetFormat; one reference ours
    };
}

using CFDateFormatterRef = const CFStandIn::DateFormatter*;

CFLocaleRef CFLocaleCopyCurrent();
// NULL when the locale has no pattern for the styles.
CFDateFormatterRef CFDateFormatterCreate(CFAllocatorRef allocator, CFLocaleRef locale, CFDateFormatterStyle dateStyle,
                                         CFDateFormatterStyle timeStyle);
CFStringRef CFDateFormatterGetFormat(CFDateFormatterRef formatter);

namespace MacStandIn
{
    // The pattern for a date style and a time style (one of them kCFDateFormatterNoStyle); none:
    // the locale has none. An empty function restores en_US.
    using LocalePatterns =
        boost::function<boost::optional<std::wstring> (CFDateFormatterStyle date, CFDateFormatterStyle time)>;
    void SetLocalePatterns(const LocalePatterns& patterns);
}

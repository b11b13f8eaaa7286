/*
 * Reads a locale's date or time pattern from a temporary formatter and returns it as wide text or
 * as a QString.
 */
#include <QString>

#include "Platform/MacImpl/CFObject.h"

std::wstring MacSpec::CFLocale::GetDateTimeFormat(bool date, CFDateFormatterStyle style) const
{
    // The other half gets no style, so a call with date set yields a pattern without any time
    // fields.
    const CFDateFormatterStyle dateStyle = date ? style : kCFDateFormatterNoStyle;
    const CFDateFormatterStyle timeStyle = date ? kCFDateFormatterNoStyle : style;
    CFDateFormatterRef formatter = CFDateFormatterCreate(nullptr, Get(), dateStyle, timeStyle);
    if (formatter == nullptr)
        return {};
    CFStringRef format = CFDateFormatterGetFormat(formatter);
    // The formatter owns its pattern: the holder gets a reference of its own.
    const CFString pattern(format != nullptr ? static_cast<CFStringRef>(CFRetain(format)) : nullptr);
    std::wstring text = pattern.get();
    CFRelease(formatter);
    return text;
}

QString MacSpec::CFLocale::GetDateTimeFormatQT(bool date, CFDateFormatterStyle style) const
{
    // The cast below relies on 4-byte wide characters, which CreateCFString asserts.
    const std::wstring text = GetDateTimeFormat(date, style);
    return QString::fromUcs4(reinterpret_cast<const uint*>(text.data()), static_cast<int>(text.size()));
}

#include "Platform/SystemLocale.h"

#include "Platform/MacImpl/CFObject.h"
#include "Platform/MacImpl/MacDateFormat.h"

namespace
{
    CFDateFormatterStyle Style(long style) { return static_cast<CFDateFormatterStyle>(style); }

    CFDateFormatterStyle StyleFor(QLocale::FormatType type)
    {
        return type == QLocale::ShortFormat ? kCFDateFormatterShortStyle : kCFDateFormatterLongStyle;
    }

    QString CurrentPattern(bool date, long style)
    {
        const MacSpec::CFLocale locale(CFLocaleCopyCurrent());
        return MacSpec::MacToQtFormat(locale.GetDateTimeFormatQT(date, Style(style)));
    }
}

std::wstring MacSpec::CFLocale::GetDateTimeFormat(bool date, CFDateFormatterStyle style) const
{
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
    const std::wstring text = GetDateTimeFormat(date, style);
    return QString::fromUcs4(reinterpret_cast<const uint*>(text.data()), static_cast<int>(text.size()));
}

QString Platform::GetMacDateFormat(long style) { return CurrentPattern(true, style); }

QString Platform::GetMacTimeFormat(long style) { return CurrentPattern(false, style); }

QString Platform::SystemLocale::DateFormatImpl(QLocale::FormatType type) const
{
    return GetMacDateFormat(StyleFor(type));
}

QString Platform::SystemLocale::TimeFormatImpl(QLocale::FormatType type) const
{
    return GetMacTimeFormat(StyleFor(type));
}

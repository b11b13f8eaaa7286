/*
 * Supplies the current locale's date and time patterns in Qt's notation. Both the style-number
 * functions and the SystemLocale overrides end in CurrentPattern, which fetches the locale's
 * pattern and converts it; the overrides first turn Qt's format type into a formatter style.
 */
#include "Platform/SystemLocale.h"

#include "Platform/MacImpl/CFObject.h"
#include "Platform/MacImpl/MacDateFormat.h"

namespace
{
    CFDateFormatterStyle Style(long style) { return static_cast<CFDateFormatterStyle>(style); }

    CFDateFormatterStyle StyleFor(QLocale::FormatType type)
    {
        // Every type other than ShortFormat, NarrowFormat included, gets the long style.
        return type == QLocale::ShortFormat ? kCFDateFormatterShortStyle : kCFDateFormatterLongStyle;
    }

    QString CurrentPattern(bool date, long style)
    {
        const MacSpec::CFLocale locale(CFLocaleCopyCurrent());
        return MacSpec::MacToQtFormat(locale.GetDateTimeFormatQT(date, Style(style)));
    }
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

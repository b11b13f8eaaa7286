#pragma once
// The user's date and time display patterns in Qt's pattern language (for QDate::toString and the
// like). The plain forms ask the held QLocale; the Impl forms ask the system's locale (on macOS
// its CoreFoundation date formatter, translated from Unicode date patterns). Stateless apart from
// the held locale; any thread.

#include <QLocale>
#include <QString>

namespace Platform
{
    class SystemLocale
    {
    public:
        explicit SystemLocale(const QLocale& locale = QLocale::system()) : m_locale(locale) {}

        QString DateFormat(QLocale::FormatType type) const { return m_locale.dateFormat(type); }
        QString TimeFormat(QLocale::FormatType type) const { return m_locale.timeFormat(type); }
        // The system's short pattern for ShortFormat, its long pattern for the other types.
        QString DateFormatImpl(QLocale::FormatType type) const;
        QString TimeFormatImpl(QLocale::FormatType type) const;

    private:
        QLocale m_locale;
    };

    // The current locale's pattern for a CoreFoundation date formatter style (none 0, short 1,
    // medium 2, long 3, full 4), translated to Qt; empty when the locale has none.
    QString GetMacDateFormat(long style);
    QString GetMacTimeFormat(long style);

    namespace LocaleUtils
    {
        // Reads the quoted literal whose opening quote is at *index and moves *index past it. Two
        // quotes in a row give one quote; a literal without its closing quote runs to the end.
        QString ReadEscapedFormatString(const QString& format, int* index);
    }
}

/*
 * Walks a date pattern from left to right and rewrites it piece by piece: a quote starts a
 * literal, which is read unescaped and quoted again, and anything else is taken as a run of one
 * repeated character and translated by letter and length. For example, "d MMMM y 'at' HH:mm zzz"
 * becomes "d MMMM yyyy 'at' HH:mm t".
 */
#include "Platform/MacImpl/MacDateFormat.h"

#include "Platform/SystemLocale.h"

namespace
{
    const QChar c_quote = QLatin1Char('\'');

    QString Repeat(QChar c, int n) { return QString(n, c); }

    bool IsAsciiLetter(QChar c)
    {
        const ushort u = c.unicode();
        return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
    }

    // How often c repeats from i on.
    int RunLength(const QString& s, int i)
    {
        int n = 1;
        while (i + n < s.size() && s[i + n] == s[i])
            ++n;
        return n;
    }

    // Qt's form of one run of a pattern letter (or of another character).
    QString TranslateRun(QChar c, int n)
    {
        if (!IsAsciiLetter(c))
            return Repeat(c, n);
        switch (c.toLatin1())
        {
        // Qt knows only two-digit and four-digit years, so "y" and "yyy" also become "yyyy".
        case 'y': case 'u': return n == 2 ? QStringLiteral("yy") : QStringLiteral("yyyy");
        // Five letters ask for the narrow month name, which Qt lacks; the short name takes its
        // place.
        case 'M': case 'L': return n == 5 ? QStringLiteral("MMM") : Repeat(QLatin1Char('M'), n);
        case 'd': return Repeat(QLatin1Char('d'), n);
        case 'E': return n == 4 ? QStringLiteral("dddd") : QStringLiteral("ddd");
        case 'e': case 'c': return n >= 5 ? QStringLiteral("ddd") : Repeat(QLatin1Char('d'), n);
        case 'a': return QStringLiteral("AP");
        case 'h': case 'K': case 'j': return Repeat(QLatin1Char('h'), n);
        case 'H': case 'k': return Repeat(QLatin1Char('H'), n);
        case 'm': case 's': return Repeat(c, n);
        case 'S': return n >= 3 ? QStringLiteral("zzz") : QStringLiteral("z");
        case 'z': case 'Z': case 'O': case 'v': case 'V': case 'X': case 'x': return QStringLiteral("t");
        default: return QString();  // era, quarter, week, day of year and the rest: nothing
        }
    }

    // A literal as Qt reads it: framed by quotes, a quote inside doubled.
    QString QuotedLiteral(QString literal)
    {
        // A lone quote is written as the bare pair, without a frame. Other text is framed: o'clock
        // becomes 'o''clock'.
        if (literal == c_quote)
            return QStringLiteral("''");
        return c_quote + literal.replace(c_quote, QStringLiteral("''")) + c_quote;
    }
}

QString Platform::LocaleUtils::ReadEscapedFormatString(const QString& format, int* index)
{
    // On entry *index is at the opening quote; on return it is just past the closing one, or at
    // the end if none follows. It moves on by at least one, which keeps the caller's loop going
    // forward. For 'o''clock' from index 0, the result is o'clock and the index 10.
    int i = *index + 1;  // past the opening quote
    if (i >= format.size())
    {
        *index = i;
        return QString();
    }
    if (format[i] == c_quote)  // two quotes outside a literal
    {
        *index = i + 1;
        return c_quote;
    }
    QString literal;
    while (i < format.size())
    {
        if (format[i] != c_quote)
        {
            literal += format[i++];
            continue;
        }
        // Must be tested before the closing quote is accepted, or the literal would end at its
        // first doubled quote.
        if (i + 1 < format.size() && format[i + 1] == c_quote)
        {
            literal += c_quote;
            i += 2;
            continue;
        }
        ++i;  // the closing quote
        break;
    }
    *index = i;
    return literal;
}

QString MacSpec::MacToQtFormat(const QString& format)
{
    QString out;
    int i = 0;
    while (i < format.size())
    {
        if (format[i] == c_quote)
        {
            out += QuotedLiteral(Platform::LocaleUtils::ReadEscapedFormatString(format, &i));
            continue;
        }
        const int n = RunLength(format, i);
        out += TranslateRun(format[i], n);
        i += n;
    }
    return out;
}

/*
 * Builds display text from integers and from a QObject's direct children by plain string work,
 * independent of the locale. The functions share no state.
 */
#include "Utils/QtNumberText.h"

#include <typeinfo>

#include <QList>
#include <QObject>
#include <QStringList>

#include "ESS/ErrorsSubsystem.h"
#include "Platform/PlatformStackTrace.h"

namespace Utils
{
    QString NumberFormat(long long value)
    {
        QString text = QString::number(value);
        QString res;
        // Groups are cut from the right, and the strict bound leaves one to three characters in
        // front, so 123456 gives 123'456 without a leading mark.
        while (text.size() > 3)
        {
            res = "'" + text.right(3) + res;
            text.chop(3);
        }
        return text + res;
    }

    QString PrefixFormat(long long value, int base, int precision, const QString& format)
    {
        ESS_ASSERT(base > 0);
        // Negative values also leave here, whatever their size.
        if (value < base)
            return QString(format).replace("%1", QString::number(value)).replace("%2", QString());

        static const char c_prefixes[] = "KMGTP";
        int i = 0;
        long long divisor = base;
        // With 1234567 and base 1000, 1234 >= 1000 moves on to M and divisor 1000000, then 1 ends
        // the loop: 1.23 at precision 2. A step needs divisor * base <= value, so the divisor
        // cannot overflow.
        while (i < 4 && value / divisor >= base)
        {
            ++i;
            divisor *= base;
        }
        const QString number = QString::number(static_cast<double>(value) / static_cast<double>(divisor), 'f', precision);
        return QString(format).replace("%1", number).replace("%2", QString(QChar(c_prefixes[i])));
    }

    QString ParentListChildren(QObject& parent, bool countOnly)
    {
        const QObjectList children = parent.children();
        if (children.isEmpty())
            return "no children";
        if (countOnly)
            return QString("%1 children").arg(children.size());

        QStringList lines;
        for (int i = 0; i < children.size(); ++i)
        {
            const QObject& child = *children.at(i);
            // typeid gives the dynamic type, so a subclass without Q_OBJECT still shows its own
            // name.
            const std::string name = Platform::FormatTypeidName(typeid(child).name());
            lines << QString("%1: %2").arg(i).arg(QString::fromStdString(name));
        }
        return lines.join("\n");
    }
}

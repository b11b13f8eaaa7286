#pragma once
// Counts as Qt texts for diagnostics: digit groups, unit prefixes, a QObject's children.

#include <QString>

class QObject;

namespace Utils
{
    // "1'234'567"; the sign counts as a character of the text ("-'123'456").
    QString NumberFormat(long long value);

    // 'format' with "%1" the value and "%2" the prefix: below 'base' the plain value and no
    // prefix; otherwise value / base^k in fixed notation with 'precision' decimals and the letter
    // from "KMGTP" (at most "P"). base must be above 0.
    QString PrefixFormat(long long value, int base, int precision, const QString& format);

    // "no children", "<n> children" (countOnly) or one "<index>: <class name>" line a child.
    QString ParentListChildren(QObject& parent, bool countOnly);
}

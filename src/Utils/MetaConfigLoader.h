#pragma once
// Reads meta-configuration text: lines of a name, "=" and a value, into name/value pairs in the
// order of the lines.
//   - Each line is trimmed; "//" starts a comment (anywhere, inside a value as well).
//   - The name is the trimmed text before the first "=", the value the trimmed text after it.
//   - A line ending with "\" continues its value on the following lines without "=": the text
//     from the first "\" on is cut off, the pieces are joined without a separator, and a line
//     without the mark ends the value. A line with "=" always starts a new pair; empty and
//     comment-only lines neither end nor extend a value.
// A line without "=" outside a continuation raises SyntaxError, a name read twice DuplicateName,
// both with "Line <n>: <the untrimmed line>" (n from 1). Complete after construction, read-only
// afterwards; one thread at a time.

#include <QSet>
#include <QString>
#include <QVector>

#include "ESS/ErrorsSubsystem.h"

namespace Utils
{
    class StringList;

    class MetaConfigLoader
    {
    public:
        ESS_TYPEDEF(SyntaxError);
        ESS_TYPEDEF(DuplicateName);

        struct Pair
        {
            QString name;
            QString value;
        };

        MetaConfigLoader(const StringList& lines, bool namesIgnoreCase);

        // Appends the pairs of 'lines'.
        void Load(const StringList& lines, bool namesIgnoreCase);

        // Names compare upper-cased when 'namesIgnoreCase'.
        bool NameExists(const QString& name, bool namesIgnoreCase) const;

        int Size() const { return m_pairs.size(); }
        const QString& NameAt(int index) const { return m_pairs.at(index).name; }
        const QString& ValueAt(int index) const { return m_pairs.at(index).value; }

    private:
        void Append(const Pair& pair);

        QVector<Pair> m_pairs;
        QSet<QString> m_names;       // as read
        QSet<QString> m_upperNames;  // upper-cased
    };
}

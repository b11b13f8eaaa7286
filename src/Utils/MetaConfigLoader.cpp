/*
 * Turns configuration lines into ordered name/value pairs. Load strips each line with Content,
 * removes continuation marks with CutContinuation, and holds the current pair back until its value
 * is complete; Append then stores it and records its name, which is what NameExists consults for
 * duplicates.
 */
#include "Utils/MetaConfigLoader.h"

#include "Utils/StringList.h"

namespace
{
    const QString CNewLineSep = QStringLiteral("\\");
    const QString c_comment = QStringLiteral("//");

    // Removes a trailing continuation mark with everything from the first "\" on; tells whether
    // the text had one.
    bool CutContinuation(QString& text)
    {
        if (!text.endsWith(CNewLineSep))
            return false;
        text = text.left(text.indexOf(CNewLineSep)).trimmed();
        return true;
    }

    // The line without blanks at its ends and without its comment; empty when nothing is left.
    QString Content(const QString& line)
    {
        QString text = line.trimmed();
        const int comment = text.indexOf(c_comment);
        if (comment >= 0)
            text = text.left(comment).trimmed();
        return text;
    }

    std::wstring Context(int number, const QString& line)
    {
        return L"Line " + std::to_wstring(number) + L": " + line.toStdWString();
    }
}

namespace Utils
{
    MetaConfigLoader::MetaConfigLoader(const StringList& lines, bool namesIgnoreCase)
    {
        Load(lines, namesIgnoreCase);
    }

    void MetaConfigLoader::Load(const StringList& lines, bool namesIgnoreCase)
    {
        Pair pending;
        bool continuation = false;
        for (int i = 0; i < lines.size(); ++i)
        {
            const QString& line = lines.at(i);
            QString text = Content(line);
            if (text.isEmpty())
                continue;

            const int eq = text.indexOf(QLatin1Char('='));
            if (eq < 0)
            {
                if (!continuation)
                    ESS_THROW(SyntaxError, Context(i + 1, line));
                continuation = CutContinuation(text);
                pending.value += text;
                if (!continuation)
                    Append(pending);
                continue;
            }

            // The unfinished pair must be stored before the new name is checked, or a repeat of
            // its name would go unnoticed.
            if (continuation)
                Append(pending);
            // For the line "name\=x\" the cut leaves "name", so the value starts empty.
            continuation = CutContinuation(text);
            // The cut may have taken the "=" with it: the whole rest is then the name.
            const int sep = text.indexOf(QLatin1Char('='));
            pending.name = (sep < 0 ? text : text.left(sep)).trimmed();
            pending.value = sep < 0 ? QString() : text.mid(sep + 1).trimmed();
            if (NameExists(pending.name, namesIgnoreCase))
                ESS_THROW(DuplicateName, Context(i + 1, line));
            if (!continuation)
                Append(pending);
        }
        // A mark on the last line has nothing to continue, yet its pair still counts.
        if (continuation)
            Append(pending);
    }

    bool MetaConfigLoader::NameExists(const QString& name, bool namesIgnoreCase) const
    {
        return namesIgnoreCase ? m_upperNames.contains(name.toUpper()) : m_names.contains(name);
    }

    void MetaConfigLoader::Append(const Pair& pair)
    {
        m_pairs.append(pair);
        // Both sets are filled whatever the case setting, so later calls may use either rule.
        m_names.insert(pair.name);
        m_upperNames.insert(pair.name.toUpper());
    }
}

/*
 * Fills a list of lines either from raw bytes, decoded first and then cut at line ends, or from a
 * text stream, and writes it back line by line. The two readers differ at the end of a text: from
 * "a\n" the constructor makes "a" and an empty line, Load only "a".
 */
#include "Utils/StringList.h"

#include <QTextCodec>
#include <QTextStream>

namespace
{
    void AddString(QStringList& list, const QString& src, int startIndx, int lastIndx)
    {
        // Must come before the asserts: after a final line feed both indexes equal src.size(),
        // which the first assert would refuse.
        if (startIndx == lastIndx)
        {
            list.append(QString());
            return;
        }
        ESS_ASSERT(startIndx < src.size());
        ESS_ASSERT(startIndx < lastIndx);
        ESS_ASSERT(lastIndx <= src.size());
        list.append(src.mid(startIndx, lastIndx - startIndx));
    }
}

Utils::StringList::StringList(const char* data, int size, const char* pCodecName)
{
    ESS_ASSERT(pCodecName != 0);
    QTextCodec* pC = QTextCodec::codecForName(pCodecName);
    ESS_ASSERT(pC != 0);
    if (size <= 0)
        return;
    const QString text = pC->toUnicode(data, size);
    int start = 0;
    int i = 0;
    while (i < text.size())
    {
        // For "a\r\nb" this holds at i = 1: "a" is added, i and start become 3, and "b" is added
        // after the loop.
        const bool crlf = text[i] == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n');
        if (crlf || text[i] == QLatin1Char('\n'))
        {
            AddString(*this, text, start, i);
            i += crlf ? 2 : 1;
            start = i;
            continue;
        }
        ++i;
    }
    AddString(*this, text, start, text.size());
}

void Utils::StringList::Save(QTextStream& stream) const
{
    for (const QString& line : *this)
        stream << line << Qt::endl;
}

void Utils::StringList::Load(QTextStream& stream)
{
    clear();
    // A null string marks the end of the stream; an empty line is not null and is kept.
    for (QString line = stream.readLine(); !line.isNull(); line = stream.readLine())
        append(line);
}

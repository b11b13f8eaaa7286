#pragma once
// A list of text lines (no line ends) that loads from and saves to text files through a named
// codec (see IStoragable). A value type used by one thread at a time.

#include <QStringList>

#include "Utils/IStoragable.h"

namespace Utils
{
    class StringList : public QStringList, public IStoragable
    {
    public:
        StringList() = default;
        // Lines of raw bytes decoded with the codec: CR LF and LF end a line, a lone CR is text.
        // A null or unknown codec name is fatal.
        StringList(const char* data, int size, const char* pCodecName);

        void Save(QTextStream& stream) const override;  // each line, then a line feed
        void Load(QTextStream& stream) override;        // replaces every line
    };
}

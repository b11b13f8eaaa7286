#include "BvLogV2/Output/WideToQString.h"

#include <boost/locale/encoding_utf.hpp>

#include <QString>

namespace BvLogV2
{
    // Qt's own conversion (QString::fromStdWString) decodes UTF-32 byte by byte and costs more
    // than the rest of a record's way to the file.
    QString WideToQString(const std::wstring& text)
    {
        const std::u16string utf16 = boost::locale::conv::utf_to_utf<char16_t>(text, boost::locale::conv::skip);
        return QString(reinterpret_cast<const QChar*>(utf16.data()), static_cast<int>(utf16.size()));
    }
}

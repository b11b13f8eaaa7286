#include "BvLogV2/Output/WideToQString.h"

#include <algorithm>
#include <cstdint>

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

    void WideToUtf8(const std::wstring& text, std::string& out)
    {
        // Log lines are nearly always plain ASCII: copied byte by byte, without the library (two
        // plain loops, which the compiler vectorises).
        std::uint32_t high = 0;
        for (wchar_t c : text)
            high |= static_cast<std::uint32_t>(c);
        if (high >= 0x80)
        {
            out = boost::locale::conv::utf_to_utf<char>(text, boost::locale::conv::skip);
            return;
        }
        out.resize(text.size());
        std::copy(text.begin(), text.end(), out.begin());
    }
}

#pragma once
// Wide text (one code point a character) as a QString, or as UTF-8 (the same bytes Qt's UTF-8 codec
// makes of that QString), for the file outputs. Invalid code points (surrogates, values above
// U+10FFFF) are left out. Any thread.

#include <string>

class QString;

namespace BvLogV2
{
    QString WideToQString(const std::wstring& text);
    // Appends to out (its memory is reused).
    void AppendUtf8(const std::wstring& text, std::string& out);
}

#pragma once
// Wide text (one code point a character) as a QString, or as UTF-8 (the same bytes Qt's UTF-8 codec
// makes of that QString), for the file outputs. Invalid code points (surrogates, values above
// U+10FFFF) are left out. Any thread.

#include <cstddef>
#include <string>
#include <string_view>

class QString;

namespace BvLogV2
{
    QString WideToQString(const std::wstring& text);
    // Puts the text as UTF-8, then lineEnd, at the start of 'buffer' and returns their length in
    // bytes. The buffer grows when they do not fit and otherwise keeps its size: the bytes past the
    // returned length are left over from before (the memory serves record after record).
    std::size_t PutUtf8Line(const std::wstring& text, std::string_view lineEnd, std::string& buffer);
}

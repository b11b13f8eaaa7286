#pragma once
// Wide text (one code point a character) as a QString, for the file outputs that hand every record
// to Qt. Invalid code points (surrogates, values above U+10FFFF) are left out. Any thread.

#include <string>

class QString;

namespace BvLogV2
{
    QString WideToQString(const std::wstring& text);
}

#pragma once
// Conversions between the three text forms: narrow text in the locale's encoding, wide text
// (one code point a character) and UTF-8. Content never makes a conversion fail, except the
// strict UTF-8 reading: bad bytes and unrepresentable characters become the codec's substitutes.

#include <iosfwd>
#include <string>

class QString;
class QByteArray;

namespace Utils
{
    std::wstring LocaleStringToUnicode(const std::string& s);
    std::string UnicodeToLocaleString(const std::wstring& w);
    std::wstring Utf8ToWstring(const std::string& s);
    // The strict form: false (and 'out' untouched) when the bytes are not well-formed UTF-8.
    bool Utf8ToWstringStrict(const std::string& s, std::wstring& out);
    std::string WstringToUtf8(const std::wstring& w);

    QString StringToQString(const std::string& s);                 // decodes UTF-8
    std::string QStringToString(const QString& text, bool dos866Shift);  // Windows-1251 bytes
    std::wstring QStringToWString(const QString& text);            // one character per UTF-16 unit
    QString WStringToQString(const std::wstring& text);            // fatal: "Unimplemented!"
}

std::ostream& operator<<(std::ostream& os, const QString& text);

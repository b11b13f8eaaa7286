/*
 * Formats parse errors and checks section names.
 */
#include "Utils/IniFileUtils.h"

namespace
{
    // Plain ranges keep the result independent of the locale, and Windows-1251 letters outside
    // ASCII fail them.
    bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
    bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
}

void Utils::IniFileUtils::ThrowParseError(const std::string& text, int line, const std::string& data)
{
    std::string msg = text;
    // Callers that do not know the line pass -1 and get the bare text.
    if (line >= 0)
        msg += " at " + std::to_string(line) + "; data: " + data;
    ESS_THROW(IniFileParseError, msg);
}

void Utils::IniFileUtils::VerifyIdentificator(const std::string& name, int line, const std::string& data)
{
    if (!IdentificatorOK(name))
        ThrowParseError("Bad identificator " + name, line, data);
}

bool Utils::IniFileUtils::IdentificatorOK(const std::string& name)
{
    if (name.empty())
        return true;
    // The first character is stricter than the rest: "a 1" passes, "1a" and "_a" do not.
    if (!IsAsciiLetter(name[0]))
        return false;
    for (std::size_t i = 1; i < name.size(); ++i)
    {
        const char c = name[i];
        if (!(IsAsciiLetter(c) || IsAsciiDigit(c) || c == ' ' || CharIsSpecial(c)))
            return false;
    }
    return true;
}

bool Utils::IniFileUtils::CharIsSpecial(char c) { return c == '_' || c == '-'; }

#include "Utils/IniFileUtils.h"

#include "Utils/StringHelpers.h"

namespace
{
    bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
    bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

    template<class TStr>
    bool StartsAt(const TStr& line, std::size_t pos, const TStr& marker)
    {
        return !marker.empty() && line.compare(pos, marker.size(), marker) == 0;
    }

    // The marker's last character is the one just before 'pos'.
    template<class TStr>
    bool EndsBefore(const TStr& line, std::size_t pos, const TStr& marker)
    {
        return !marker.empty() && pos >= marker.size() &&
               line.compare(pos - marker.size(), marker.size(), marker) == 0;
    }
}

void Utils::IniFileUtils::ThrowParseError(const std::string& text, int line, const std::string& data)
{
    std::string msg = text;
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

template<class TStr>
bool Utils::IniFileUtils::CutComments(const TStr& rawLine, const TStr& lineComment, const TStr& blockBegin,
                                      const TStr& blockEnd, typename TStr::value_type quote, int& depth,
                                      TStr& out)
{
    // The appended blank lets a block-comment end at the very end of the line be seen.
    const TStr line = TrimBlanks(rawLine) + typename TStr::value_type(' ');
    int quotes = 0;
    TStr result;
    for (std::size_t i = 0; i < line.size(); ++i)
    {
        if (line[i] == quote)
            ++quotes;
        if (quotes % 2 == 0)
        {
            if (StartsAt(line, i, blockBegin))
                ++depth;
            if (EndsBefore(line, i, blockEnd))
            {
                if (depth < 1)
                    return false;
                --depth;
            }
            if (StartsAt(line, i, lineComment))
                break;
        }
        if (depth < 1)
            result += line[i];
    }
    out = TrimBlanks(result);
    return true;
}

template bool Utils::IniFileUtils::CutComments(const std::string&, const std::string&, const std::string&,
                                               const std::string&, char, int&, std::string&);
template bool Utils::IniFileUtils::CutComments(const std::wstring&, const std::wstring&, const std::wstring&,
                                               const std::wstring&, wchar_t, int&, std::wstring&);

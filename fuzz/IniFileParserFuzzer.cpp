// The line parser on arbitrary text: the input's lines (UTF-8) are parsed with quote removal on and
// off. A failed parse is a result, never an exception; a successful one reports lines in
// increasing positions within the input, each with words, and without quote removal no word is
// empty or holds a blank outside quotes. Anything else (a crash, undefined behaviour) is a fault.

#include <cstdlib>
#include <string>
#include <vector>

#include "Utils/IniFileParser.h"
#include "Utils/StringList.h"
#include "FuzzSupport.h"

namespace
{
    bool BlankOutsideQuotes(const std::wstring& word)
    {
        bool inQuotes = false;
        for (wchar_t c : word)
        {
            if (c == L'"')
                inQuotes = !inQuotes;
            else if (c == L' ' && !inQuotes)
                return true;
        }
        return false;
    }

    void Check(const std::vector<std::wstring>& lines, bool unquote)
    {
        Utils::IniFileParser::Config config;
        config.m_unquote = unquote;
        const Utils::IniFileParser::Res res = Utils::IniFileParser::Parse(config, lines);
        if (!res)
            return;
        std::size_t next = 0;
        for (const Utils::IniFileParser::Line& line : *res)
        {
            if (line.m_lineNumber < next || line.m_lineNumber >= lines.size() || line.m_tokens.empty())
                std::abort();
            next = line.m_lineNumber + 1;
            for (const std::wstring& word : line.m_tokens)
            {
                if (!unquote && (word.empty() || BlankOutsideQuotes(word)))
                    std::abort();
            }
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSupport::Init();
    const Utils::StringList text(reinterpret_cast<const char*>(data), static_cast<int>(size), "UTF-8");
    std::vector<std::wstring> lines;
    for (const QString& line : text)
        lines.push_back(line.toStdWString());
    Check(lines, true);
    Check(lines, false);
    return 0;
}

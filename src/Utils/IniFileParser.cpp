#include "Utils/IniFileParser.h"

#include <fmt/xchar.h>

#include "Utils/ComparableT.h"
#include "Utils/IniFileUtils.h"

namespace
{
    using Utils::IniFileParser;

    using CutRes = Utils::ResultTx<std::wstring, std::wstring, true>;

    CutRes CutComments(const IniFileParser::Config& config, const std::wstring& line, int& depth)
    {
        std::wstring out;
        if (!Utils::IniFileUtils::CutComments(line, config.m_lineComment, config.m_blockCommentBegin,
                                              config.m_blockCommentEnd, config.m_quote, depth, out))
            return CutRes(L"Can't close global comment", ESS_HERE);
        return out;
    }

    std::wstring LineText(std::size_t number, const std::wstring& line)
    {
        return fmt::format(L"line {0} '{1}'", number, line);
    }

    // Removes the quotes around a quoted token; false for a token that opens a quote without
    // closing it or holds a quote inside.
    bool Unquote(std::wstring& s, wchar_t quote)
    {
        ESS_ASSERT(!s.empty());
        if (s.front() != quote)
            return s.find(quote) == std::wstring::npos;
        if (s.size() < 2 || s.back() != quote)
            return false;
        s = s.substr(1, s.size() - 2);
        return true;
    }
}

std::vector<std::wstring> Utils::IniFileParser::DoSplit(const std::wstring& line)
{
    std::vector<std::wstring> tokens;
    std::size_t start = 0;
    bool inQuotes = false;
    for (std::size_t i = 0; i <= line.size(); ++i)
    {
        if (i < line.size() && line[i] == L'"')
            inQuotes = !inQuotes;
        const bool end = i == line.size() || (line[i] == L' ' && !inQuotes);
        if (!end)
            continue;
        if (i > start)
            tokens.push_back(line.substr(start, i - start));
        start = i + 1;
    }
    return tokens;
}

Utils::IniFileParser::Res Utils::IniFileParser::Parse(const Config& config, const std::vector<std::wstring>& lines)
{
    std::vector<Line> result;
    int depth = 0;
    for (std::size_t number = 0; number < lines.size(); ++number)
    {
        const CutRes cut = CutComments(config, lines[number], depth);
        if (!cut)
            return Res(fmt::format(L"Cut comment error '{0}' for {1}", cut.Err(), LineText(number, lines[number])),
                       ESS_HERE);
        if (cut->empty())
            continue;
        Line line{number, DoSplit(*cut)};
        for (std::wstring& token : line.m_tokens)
        {
            if (config.m_unquote && !Unquote(token, config.m_quote))
                return Res(fmt::format(L"Unquote error for {0}", LineText(number, lines[number])), ESS_HERE);
        }
        result.push_back(std::move(line));
    }
    return result;
}

int Utils::CompareToInt(const IniFileParser::Line& a, const IniFileParser::Line& b)
{
    const int byNumber = CompareToInt(a.m_lineNumber, b.m_lineNumber);
    if (byNumber != 0)
        return byNumber;
    return CompareContToInt(a.m_tokens, b.m_tokens);
}

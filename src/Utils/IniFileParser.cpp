/*
 * Turns wide lines into numbered token lists. Parse cuts comments from each line, splits the rest
 * with DoSplit and then strips quotes token by token. The order matters: quotes must still be
 * present while cutting and splitting, since they shield comment markers and blanks. The first
 * fault ends the run with a failed result quoting the raw line.
 */
#include "Utils/IniFileParser.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

#include "Utils/CommentCutter.h"
#include "Utils/ComparableT.h"

namespace Utils
{
    namespace
    {
        std::wstring LineText(std::size_t number, const std::wstring& raw)
        {
            return fmt::format(L"line {0} '{1}'", number, raw);
        }

        // Removes the quotes around a quoted token; false when the token is not well quoted.
        bool Unquote(std::wstring& s, wchar_t quote)
        {
            // front() and back() need a character; DoSplit drops empty tokens.
            ESS_ASSERT(!s.empty());
            // A token that does not start with a quote may not hold one further on, so 16" is
            // refused.
            if (s.front() != quote)
                return s.find(quote) == std::wstring::npos;
            // A lone quote is its own front and back, hence the size test.
            if (s.size() < 2 || s.back() != quote)
                return false;
            s = s.substr(1, s.size() - 2);
            return true;
        }
    }

    IniFileParser::TextRes IniFileParser::CutComment(const Config& config, const std::wstring& line, int& depth)
    {
        const CommentMarkers<std::wstring> markers{config.m_lineComment, config.m_blockCommentBegin,
                                                   config.m_blockCommentEnd, config.m_quote};
        bool failed = false;
        std::wstring res = CutComments(line, markers, depth, failed);
        if (failed)
            return TextRes::Fail(L"Can't close global comment", ESS_HERE);
        return res;
    }

    std::vector<std::wstring> IniFileParser::DoSplit(const std::wstring& line)
    {
        std::vector<std::wstring> tokens;
        std::size_t start = 0;
        bool inQuote = false;
        // Runs one step past the last character so the final token is flushed by the same code.
        // For "1  2" it stores "1" at i = 1, skips the empty piece at i = 2 and stores "2" at i =
        // 4.
        for (std::size_t i = 0; i <= line.size(); ++i)
        {
            if (i < line.size() && line[i] == L'"')
                inQuote = !inQuote;
            const bool end = i == line.size() || (line[i] == L' ' && !inQuote);
            if (!end)
                continue;
            if (i > start)
                tokens.push_back(line.substr(start, i - start));
            start = i + 1;
        }
        return tokens;
    }

    IniFileParser::Res IniFileParser::Parse(const Config& config, const std::vector<std::wstring>& lines)
    {
        std::vector<Line> res;
        // Lives outside the loop so that a block comment can span lines; one still open after the
        // last line is no error.
        int depth = 0;
        for (std::size_t number = 0; number < lines.size(); ++number)
        {
            const std::wstring& raw = lines[number];
            const TextRes cleaned = CutComment(config, raw, depth);
            if (!cleaned)
                return Res::Fail(fmt::format(L"Cut comment error '{0}' for {1}", cleaned.Err(), LineText(number, raw)),
                                 ESS_HERE);
            if (cleaned.Val().empty())
                continue;
            Line line;
            line.m_lineNumber = number;
            line.m_tokens = DoSplit(cleaned.Val());
            for (std::wstring& token : line.m_tokens)
            {
                // A quoted empty token "" becomes an empty string here and stays in the list.
                if (config.m_unquote && !Unquote(token, config.m_quote))
                    return Res::Fail(fmt::format(L"Unquote error for {0}", LineText(number, raw)), ESS_HERE);
            }
            res.push_back(std::move(line));
        }
        return res;
    }

    int CompareToInt(const IniFileParser::Line& a, const IniFileParser::Line& b)
    {
        const int byNumber = CompareToInt(a.m_lineNumber, b.m_lineNumber);
        if (byNumber != 0)
            return byNumber;
        return CompareContToInt(a.m_tokens, b.m_tokens);
    }
}

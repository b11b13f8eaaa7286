#pragma once
// Reads wide text lines into token lists.
//
// Comments are cut as the INI model cuts them (CommentCutter.h; block-comment nesting carries over
// from line to line), each remaining line is split at blanks with double-quoted groups kept
// together, and with m_unquote the quote characters around a token are removed. Faults of the text
// are a failed result, never an exception, and no partial list is returned:
//   "Cut comment error '<cutter's error>' for line <n> '<raw line>'"
//   "Unquote error for line <n> '<raw line>'"
// Lines are numbered from 0; lines without tokens are left out. Stateless.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "Utils/Result.h"

namespace Utils
{
    class IniFileParser
    {
    public:
        struct Config
        {
            std::wstring m_lineComment = L"//";
            std::wstring m_blockCommentBegin = L"/*";
            std::wstring m_blockCommentEnd = L"*/";
            wchar_t m_quote = L'"';
            bool m_unquote = true;
        };

        struct Line
        {
            std::size_t m_lineNumber = 0;
            std::vector<std::wstring> m_tokens;
        };

        using Res = ResultTx<std::vector<Line>, std::wstring>;
        using TextRes = ResultTx<std::wstring, std::wstring>;

        static Res Parse(const Config& config, const std::vector<std::wstring>& lines);

        // Tokens of a line: blanks (code 32) outside double quotes (code 34, whatever the
        // configured quote) separate them; quotes stay in the tokens; empty tokens are dropped;
        // an unclosed quote runs to the end of the line.
        static std::vector<std::wstring> DoSplit(const std::wstring& line);

        // The comment cutter as a result: fails with "Can't close global comment".
        static TextRes CutComment(const Config& config, const std::wstring& line, int& depth);

        // The self-test of the splitter and the parser, exported for test runners and called by
        // nothing in the system: returns when every case holds, raises ESS::TutException naming
        // the first check that fails. The second form runs the parse cases through the given
        // parse function (tests pass a broken one).
        static void UnitTest();
        using ParseFn = std::function<Res (const Config&, const std::vector<std::wstring>&)>;
        static void UnitTest(const ParseFn& parse);
    };

    // By position, then by the token lists.
    int CompareToInt(const IniFileParser::Line& a, const IniFileParser::Line& b);
}

#pragma once
// Reads wide text lines into word lists, with the comment rules of the INI model: comments outside
// quotes are cut (a block comment may span lines), each remaining line is split at blanks outside
// double quotes, and the quotes around a word can be removed. Faults of the text are failed
// results, never exceptions. Stateless: any thread.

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
            wchar_t m_quote = L'"';  // for the comment cutter and the unquoting
            bool m_unquote = true;   // remove the quotes around quoted words
        };

        struct Line
        {
            std::size_t m_lineNumber = 0;  // position in the input, from 0
            std::vector<std::wstring> m_tokens;
        };

        using Res = ResultTx<std::vector<Line>, std::wstring, true>;

        // The lines that have words left, each with its position. Errors: "Cut comment error '{0}'
        // for {1}" and "Unquote error for {0}", {1} / {0} being "line <position> '<raw line>'";
        // parsing stops at the first one.
        static Res Parse(const Config& config, const std::vector<std::wstring>& lines);

        // The self-test of the splitter and the parser: returns when every case holds, raises
        // ESS::TutException naming the first check that fails. The second form runs the parse
        // cases through the given parse function (tests pass a broken one).
        static void UnitTest();
        using ParseFn = std::function<Res (const Config&, const std::vector<std::wstring>&)>;
        static void UnitTest(const ParseFn& parse);

    private:
        // Words at blanks (code 32) outside double quotes (code 34, whatever the configured quote
        // is); quotes stay in the words, empty words are dropped, an unclosed quote runs to the end.
        static std::vector<std::wstring> DoSplit(const std::wstring& line);
    };

    // By position, then by the word lists.
    int CompareToInt(const IniFileParser::Line& a, const IniFileParser::Line& b);
}

#pragma once
// Syntax settings of the INI model: a plain value; callers set fields after default construction.
// The configuration reader keeps every default; the brand reader allows sections.

#include <functional>
#include <string>

namespace Utils
{
    struct IniFileConfig
    {
        std::string m_lineComment = "//";       // ends the useful part of a line
        std::string m_blockCommentBegin = "/*";
        std::string m_blockCommentEnd = "*/";
        char m_quote = '"';
        bool m_sectionsAllowed = false;
        bool m_duplicateSectionsAllowed = false;
        bool m_duplicateItemsAllowed = false;
        // What a parse error shows of the faulty line; empty: the line as read. Readers of
        // files that hold secrets pass a function that masks them.
        std::function<std::string (const std::string& line)> m_errorLineText;
    };
}

#pragma once
// Shared rules of the INI model: the parse error, the section-name rule and the line cleaner.

#include <string>

#include "ESS/ErrorsSubsystem.h"

namespace Utils
{
    // A syntax fault of the text. No model survives it.
    ESS_TYPEDEF(IniFileParseError);

    class IniFileUtils
    {
    public:
        // The text alone for a negative line number, else text " at " line "; data: " raw line.
        [[noreturn]] static void ThrowParseError(const std::string& text, int line, const std::string& data);

        // "Bad identificator <name>" unless IdentificatorOK(name).
        static void VerifyIdentificator(const std::string& name, int line, const std::string& data);

        // Empty, or an ASCII letter followed by ASCII letters, digits, blanks, "_" and "-".
        static bool IdentificatorOK(const std::string& name);
        static bool CharIsSpecial(char c);  // "_" and "-"

        // The line cleaner of the INI model and of the line parser (TStr: std::string or
        // std::wstring): the line trimmed, its comments outside quotes cut off, the rest trimmed.
        // A quote character toggles "inside quotes" for this line only; block comments nest and
        // 'depth' carries their nesting from line to line; a line comment ends the line. False
        // (and 'out' untouched) for a block-comment end outside a block comment.
        template<class TStr>
        static bool CutComments(const TStr& line, const TStr& lineComment, const TStr& blockBegin,
                                const TStr& blockEnd, typename TStr::value_type quote, int& depth, TStr& out);
    };
}

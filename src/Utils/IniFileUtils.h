#pragma once
// Shared rules of the INI model: the parse error and the section-name rule.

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
    };
}

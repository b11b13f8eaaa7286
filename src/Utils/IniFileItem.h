#pragma once
// One name/value item of an INI section, made from a simplified line. Read-only once built.

#include <string>

#include "ESS/ErrorsSubsystem.h"

namespace Utils
{
    class IniFileItem
    {
    public:
        ESS_TYPEDEF(ConvertException);

        // Splits at the first "=": name and value trimmed, one pair of enclosing quotes removed
        // from the value. A line without "=" is a name with an empty value.
        IniFileItem(const std::string& line, int lineNumber, char quote);

        // "0"/"1", then "F"/"FALSE"/"T"/"TRUE" in any case. Anything else sets *error and gives
        // false when error is given, else raises ConvertException.
        bool AsBool(bool* error = nullptr) const;

        // "Can't convert item's <name> value <value> to <type> in line <n>"
        [[noreturn]] void ThrowConvertException(const std::string& typeName) const;

        std::string m_name;
        std::string m_value;
        int m_line;  // source line, counted from 0
    };
}

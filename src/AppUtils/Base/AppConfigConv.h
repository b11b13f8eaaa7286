#pragma once
// The text forms of the configuration's value types, the key rule, and the secret-name rule.
//
// Getter texts (ToString): bool "1"/"0"; integers in decimal; double with 17 significant digits
// ("%.17g": 0.5, 0.10000000000000001, inf, -nan); a narrow string and a wide string between double
// quotes, the wide one encoded to Windows-1251 (a character it cannot hold becomes "?"); a string
// map as "\"k1 = v1; k2 = v2; \"" in key order.
// Setter texts (FromString): bool the twelve words of Utils::BoolFromStr; numbers as LexicalCast
// reads them (no blanks; "-1" is the all-ones unsigned); a narrow string unchanged; a wide string
// decoded from Windows-1251; a string map by Utils::ParseOptionsMapCont. A text that does not
// convert raises (BadLexicalCast, ESS::Exception). Stateless; any thread.

#include <map>
#include <string>

namespace AppUtils
{
    // The key of an option in config.ini: "m_logToFile" -> "LogToFile" (the third character
    // upper-cased when it is an ASCII letter, the "m_" dropped); any other name is its own key.
    std::string MakeFieldFileName(const std::string& name);

    // True when the option name or key says password, token or secret (in any letter case): such
    // values are never dumped and never shown in errors.
    bool IsSecretOptionName(const std::string& nameOrKey);

    // The code page of config.ini.
    extern const char* const c_configCodec;  // "Windows-1251"

    namespace AppCfgConv
    {
        using StringMap = std::map<std::string, std::string>;

        std::string ToString(bool value);
        std::string ToString(int value);
        std::string ToString(unsigned int value);
        std::string ToString(unsigned short value);
        std::string ToString(double value);
        std::string ToString(const std::string& value);
        std::string ToString(const std::wstring& value);
        std::string ToString(const StringMap& value);

        // Instantiated for the eight value types above.
        template<class T>
        T FromString(const std::string& text);
        template<>
        std::string FromString<std::string>(const std::string& text);
        template<>
        std::wstring FromString<std::wstring>(const std::string& text);
        template<>
        StringMap FromString<StringMap>(const std::string& text);
    }
}

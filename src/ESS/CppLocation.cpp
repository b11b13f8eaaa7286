/*
 * Formats both location structs through one helper, so their texts cannot drift apart.
 */
#include "ESS/CppLocation.h"

#include "Utils/StringUtils.h"

namespace
{
    std::string LocationText(const char* file, const char* function, int line)
    {
        if (file == nullptr)
            return {};
        std::string s = file;
        s += ":";
        s += std::to_string(line);
        s += " in ";
        // Appending a null pointer to a string is undefined; a missing function leaves "a.cpp:12
        // in " instead.
        if (function != nullptr)
            s += function;
        return s;
    }
}

std::string ESS::CppLocation::ToString() const { return LocationText(file, function, line); }

std::wstring ESS::CppLocation::ToStringW() const { return Utils::LocaleStringToUnicode(ToString()); }

std::string Utils::CppLocation::ToString() const { return LocationText(file, function, line); }

#pragma once
// Source location of an assertion or exception: points to static texts, copied freely.

#include <string>

namespace ESS
{
    struct CppLocation
    {
        const char* file = nullptr;      // compiler's file path; null means "no location"
        const char* function = nullptr;  // pretty function signature; may be null
        int line = 0;

        // "file:line in function"; empty when file is null.
        std::string ToString() const;
        std::wstring ToStringW() const;
    };
}

namespace Utils
{
    // Same fields and text form as ESS::CppLocation; only Utils::AppExit takes it.
    struct CppLocation
    {
        const char* file = nullptr;
        const char* function = nullptr;
        int line = 0;

        std::string ToString() const;
    };
}

#define ESS_HERE (::ESS::CppLocation{__FILE__, __PRETTY_FUNCTION__, __LINE__})

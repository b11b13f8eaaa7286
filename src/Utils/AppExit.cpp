#include "Utils/AppExit.h"

#include <cstdlib>
#include <iostream>

#include "Platform/PlatformExit.h"

void Utils::AppExit(const std::wstring& reason, const CppLocation& location)
{
    std::wstring text = reason + L" @ ";
    for (const char c : location.ToString())
        text += static_cast<wchar_t>(static_cast<signed char>(c));
    AppExit(text);
}

void Utils::AppExit(const std::wstring& reason)
{
    // The standard error stream is byte oriented here (the fatal exit writes to it as well), so the
    // wide text goes out the way the fatal report does: the low byte of each character, which also
    // gives back the location's original bytes.
    std::cerr << "AppExit, reason: " << Platform::PlatformShared::ToString(reason) << std::endl;
    std::cerr.flush();
    std::abort();
}

#include "Utils/AppExit.h"

#include <cstdlib>
#include <iostream>

#include "ESS/EssAssertElse.h"
#include "Platform/PlatformExit.h"

void Utils::AppExit(const std::wstring& reason, const CppLocation& location)
{
    AppExit(reason + L" @ " + ESS::AssertElse::ToStr(location.ToString()));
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

#pragma once
// The application modes of the framework and the folder names that follow from them.

#include <cstdint>
#include <string>

namespace AppUtils
{
    enum class QuorelAppMode : std::int32_t
    {
        Zodezuzad = 0,
        Bridge = 1,
        VdiModule = 2,        // the plug-in
        VdiModuleCorvane = 3,
    };

    // "Zodezuzad", "Bridge", "VdiModule", "VdiModuleCorvane"; another value ends the process
    // (Utils::AppExit "bad value").
    std::string ToString(QuorelAppMode mode);

    namespace Constants
    {
        extern const wchar_t* const c_bridge;        // "Bridge", the mode folder of Bridge
        extern const wchar_t* const c_vdi;           // "ZiZoDozErevar", of VdiModule
        extern const wchar_t* const c_vdiCorvane;    // "RaVurAreRaruve", of VdiModuleCorvane
        extern const wchar_t* const c_crashReports;  // "CrashReports", the report folder
    }
}

/*
 * Defines the folder names used by the modes and converts a mode to its enumerator's name.
 */
#include "AppUtils/Base/QuorelAppMode.h"

#include "ESS/CppLocation.h"
#include "Utils/AppExit.h"

namespace AppUtils
{
    namespace Constants
    {
        const wchar_t* const c_bridge = L"Bridge";
        const wchar_t* const c_vdi = L"ZiZoDozErevar";
        const wchar_t* const c_vdiCorvane = L"RaVurAreRaruve";
        const wchar_t* const c_crashReports = L"CrashReports";
    }

    std::string ToString(QuorelAppMode mode)
    {
        switch (mode)
        {
        case QuorelAppMode::Zodezuzad: return "Zodezuzad";
        case QuorelAppMode::Bridge: return "Bridge";
        case QuorelAppMode::VdiModule: return "VdiModule";
        case QuorelAppMode::VdiModuleCorvane: return "VdiModuleCorvane";
        }
        // Only a value outside the enumeration gets here, such as one cast from an integer. No
        // return follows, so the function depends on AppExit not coming back.
        Utils::AppExit(L"bad value", Utils::CppLocation{__FILE__, __PRETTY_FUNCTION__, __LINE__});
    }
}

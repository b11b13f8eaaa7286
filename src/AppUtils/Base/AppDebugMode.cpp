/*
 * Answers whether debug mode is on from a marker beside the recorded executable, querying the file
 * system until one look completes.
 */
#include "AppUtils/Base/AppDebugMode.h"

#include <boost/filesystem/operations.hpp>
#include <boost/optional/optional.hpp>

#include "Platform/PlatformExit.h"
#include "Utils/ExeName.h"

namespace fs = boost::filesystem;

bool g_debugModeNoConsole = false;

namespace AppUtils
{
    namespace
    {
        // Empty means not looked yet; a stored false is an answer too, so callers test for
        // presence before reading the value.
        boost::optional<bool> g_debugEnabled;
    }

    std::string DebugModeMarkerPath()
    {
        return Utils::ExeName::Instance().GetExeName().parent_path().string() + "/debug.mode";
    }

    bool AppDebugMode()
    {
        if (g_debugEnabled)
            return *g_debugEnabled;
        const fs::file_status status = fs::status(fs::path(DebugModeMarkerPath()));  // raises on real errors
        const bool enabled = fs::exists(status);
        if (enabled && !g_debugModeNoConsole)
            Platform::ShowConsolWindow();
        g_debugEnabled = enabled;
        return enabled;
    }
}

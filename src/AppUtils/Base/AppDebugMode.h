#pragma once
// Debug mode: on when an entry named "debug.mode" lies in the folder of the recorded executable
// (the plug-in's own folder). Looked at once per process: the first call that completes caches
// the answer, later calls never touch the file system. The first call is made on the starting
// thread before other threads ask (the cache takes no lock).

#include <string>

// Exported flag of the module, false at load: the plug-in's entry sets it. While it is false,
// debug mode found on also asks the platform for a console window.
extern "C" __attribute__((visibility("default"))) bool g_debugModeNoConsole;

namespace AppUtils
{
    // Fatal before Utils::ExeName is recorded; a status query that fails otherwise than for a
    // missing entry raises boost::filesystem::filesystem_error and caches nothing.
    bool AppDebugMode();

    // The marker's path: the recorded executable's folder, "/", "debug.mode".
    std::string DebugModeMarkerPath();
}

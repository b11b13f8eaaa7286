#pragma once
// The application start: every way into the system starts the framework through it, once per
// process, on the calling thread. It records the executable and its command line
// (Utils::ExeName, "{" and "}" as separators), prepares the environment (the library search path,
// Qt's bearer polling), runs the delayed initialisers, and hooks Qt's messages and the raised
// exceptions into the log (AppLogHooks.h). A second start in one process is fatal
// ("g_pExeName == 0").
//
// Exported by the module with plain names. The plug-in's start-up calls AppStartWithAsyncDest
// with the module's path as the only argument; an executable host (tools/EntryLauncher) calls
// AppStart, which also runs the entry mode the command line names.

#include <memory>

#include <boost/filesystem/path.hpp>

#include "Utils/IBasicInterface.h"

class QLoggingCategory;

#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wreturn-type-c-linkage"
#endif
extern "C"
{
    // Starts the framework. Destroying the handle removes the hooks: the Qt hook leaves the chain
    // first, then the exception hook is unregistered.
    __attribute__((visibility("default"))) std::unique_ptr<Utils::IVirtualDestroy> AppStartWithAsyncDest(int argc,
                                                                                                          char** argv);

    // Starts the framework, runs the entry mode "app" (in debug mode "/entry <name>" in front of
    // the arguments picks another; see Utils/AppEntry.h), writes "main() completed" to the fallback
    // debug log, removes the hooks and returns the mode's exit code (-1 for an unknown mode).
    // A start (AppStartWithAsyncDest) that raises gives "AppStart: the start failed: <reason>" on
    // the standard error stream and the result libVMware::c_appStartFailed (3); the mode's own
    // exceptions are the mode's end as before.
    __attribute__((visibility("default"))) int AppStart(int argc, char** argv);

    // The Qt logging category "halbern.appstart", made on the first call (any thread).
    __attribute__((visibility("default"))) QLoggingCategory& g_qtLogCatergoryAppStart();
}
#if defined(__clang__)
#pragma clang diagnostic pop
#endif

namespace libVMware
{
    // AppStart's result when something raised inside it.
    constexpr int c_appStartFailed = 3;
}

namespace libVMware::details
{
    // The start's library-path step for an executable path: "DYLD_LIBRARY_PATH" gets the folder
    // "Frameworks" beside the executable's folder appended (after a ":" when the variable is not
    // empty), unless its value already holds that path; a change is written to the fallback debug
    // log as "DYLD_LIBRARY_PATH=<new value>".
    void ExtendLibrarySearchPath(const boost::filesystem::path& exePath);
}

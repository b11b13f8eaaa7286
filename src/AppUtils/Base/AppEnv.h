#pragma once
// A small record of the process's data folder, taken from the application set-up's folders.
// The set-up (made later in the start-up) hands its AppPaths over with SetAppPathsSource; before
// that, CreateEnv and AppEnvInstance end in the fatal "g_pAppSetup", and a source that gives no
// folders in the fatal "px != 0".

#include <functional>
#include <memory>

#include <boost/filesystem/path.hpp>

namespace AppUtils
{
    class AppPaths;

    struct AppEnv
    {
        boost::filesystem::path m_dataPath;
    };

    // Called by the application set-up on its starting thread, before anyone asks for a record.
    void SetAppPathsSource(const std::function<const AppPaths* ()>& source);

    // A new record owned by the caller.
    std::unique_ptr<AppEnv> CreateEnv();
    // The process-wide record, made on the first call (thread-safe) and never destroyed.
    const AppEnv& AppEnvInstance();
}

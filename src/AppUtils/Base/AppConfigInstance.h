#pragma once
// The process-wide configuration: made once by the application set-up, on the thread that starts
// the framework, and read from any thread afterwards; never destroyed.

namespace AppUtils
{
    class AppConfig;
    struct AppConfigParams;

    // Builds the configuration (see AppConfig) and keeps it. A second call is the fatal
    // "g_pCfg == 0"; a construction that raises passes the exception on and keeps nothing.
    AppConfig& AppConfigInstanceSet(const AppConfigParams& params);
    // Fatal "g_pCfg != 0" before AppConfigInstanceSet succeeded.
    const AppConfig& AppConfigInstance();
    bool AppConfigInstanceInitialized();
}

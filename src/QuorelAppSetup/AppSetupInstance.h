#pragma once
// The process-wide set-up: made once, on the starting thread, before any component asks for it;
// never destroyed. No lock: afterwards every thread only reads it.

namespace QuorelAppSetup
{
    class AppSetup;
    class AppSetupParams;

    // Creates the process-wide configuration (config.ini, which must exist only in the mode
    // Zodezuzad), then the set-up object, and hands the set-up's folders to the application
    // framework (AppUtils::SetAppPathsSource). Fatal: a second call ("!g_pAppSetup"), a
    // configuration that already exists ("!AppUtils::AppConfigInstanceInitialized()"). An
    // exception while either is built leaves to the caller with no set-up stored (the
    // configuration, once made, stays).
    AppSetup& AppSetupInstanceSet(const AppSetupParams& params);
    // Fatal ("g_pAppSetup") before AppSetupInstanceSet succeeded.
    const AppSetup& AppSetupInstance();
    bool AppSetupInstanceInitialized();
}

/*
 * Keeps the single set-up object behind a plain pointer, building the configuration first because
 * the AppSetup constructor reads it, and registering the folder source last.
 */
#include "QuorelAppSetup/AppSetupInstance.h"

#include "AppUtils/Base/AppConfig.h"
#include "AppUtils/Base/AppConfigInstance.h"
#include "AppUtils/Base/AppEnv.h"
#include "QuorelAppSetup/AppSetup.h"

namespace QuorelAppSetup
{
    namespace
    {
        AppSetup* g_pAppSetup = nullptr;
    }

    AppSetup& AppSetupInstanceSet(const AppSetupParams& params)
    {
        ESS_ASSERT(!g_pAppSetup);
        ESS_ASSERT(!AppUtils::AppConfigInstanceInitialized());

        AppUtils::AppConfigParams configParams;
        configParams.m_configFile = params.m_configFileName;
        configParams.m_defaultFolder = params.m_basePath;
        configParams.m_mustExist = params.m_appMode == AppUtils::QuorelAppMode::Zodezuzad;
        AppUtils::AppConfigInstanceSet(configParams);

        // Stored only once fully made.
        g_pAppSetup = new AppSetup(params);
        // The lambda looks the instance up on each call, and AppSetupInstance is fatal while
        // g_pAppSetup is null, so it is registered only after the assignment.
        AppUtils::SetAppPathsSource([]() { return &AppSetupInstance().Paths(); });
        return *g_pAppSetup;
    }

    const AppSetup& AppSetupInstance()
    {
        ESS_ASSERT(g_pAppSetup);
        return *g_pAppSetup;
    }

    bool AppSetupInstanceInitialized()
    {
        return g_pAppSetup != nullptr;
    }
}

/*
 * Keeps the one AppConfig behind an atomic pointer, so readers load it without a lock once the
 * setter has published it.
 */
#include "AppUtils/Base/AppConfigInstance.h"

#include <atomic>
#include <memory>

#include "AppUtils/Base/AppConfig.h"
#include "ESS/ErrorsSubsystem.h"

namespace AppUtils
{
    namespace
    {
        // Set once, never cleared; the object is never destroyed.
        std::atomic<AppConfig*> g_pCfg{nullptr};
    }

    AppConfig& AppConfigInstanceSet(const AppConfigParams& params)
    {
        ESS_ASSERT(g_pCfg == 0);
        auto config = std::make_unique<AppConfig>(params);
        // Published only after construction has finished, so a reader sees either null or a
        // complete object.
        g_pCfg = config.get();
        return *config.release();
    }

    const AppConfig& AppConfigInstance()
    {
        AppConfig* const config = g_pCfg;
        ESS_ASSERT(g_pCfg != 0);
        return *config;
    }

    bool AppConfigInstanceInitialized()
    {
        return g_pCfg != nullptr;
    }
}

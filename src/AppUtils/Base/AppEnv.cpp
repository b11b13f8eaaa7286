/*
 * Builds data-folder records from an AppPaths fetched through a registered callback. CreateEnv
 * asks the callback on each call, while AppEnvInstance keeps the record from its first successful
 * call.
 */
#include "AppUtils/Base/AppEnv.h"

#include "AppUtils/Base/AppPaths.h"
#include "ESS/ErrorsSubsystem.h"

namespace AppUtils
{
    namespace
    {
        std::function<const AppPaths* ()>& Source()
        {
            // Never destroyed: an entry under way on another thread at exit may still call it.
            static std::function<const AppPaths* ()>& g_source = *new std::function<const AppPaths* ()>;
            return g_source;
        }
    }

    void SetAppPathsSource(const std::function<const AppPaths* ()>& source)
    {
        Source() = source;
    }

    std::unique_ptr<AppEnv> CreateEnv()
    {
        if (!Source())
            ESS_HALT("g_pAppSetup");
        const AppPaths* paths = Source()();
        if (paths == nullptr)
            ESS_HALT("px != 0");
        return std::make_unique<AppEnv>(AppEnv{paths->DataPath()});
    }

    const AppEnv& AppEnvInstance()
    {
        // A source set after this initialisation no longer changes the shared record; it affects
        // only later CreateEnv calls.
        static const AppEnv* const g_pEnv = CreateEnv().release();
        return *g_pEnv;
    }
}

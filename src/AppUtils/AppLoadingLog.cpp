/*
 * Times start-up steps and writes each result to one shared log node, fetched only after the step
 * has returned.
 */
#include "AppUtils/AppLoadingLog.h"

#include <chrono>
#include <cstdint>

#include "BvLogV2/BvLogTagV2.h"
#include "BvLogV2/Log.h"
#include "BvLogV2/LogInstance.h"
#include "ESS/ErrorsSubsystem.h"

namespace AppUtils
{
    BvLogV2::Log& AppLoadingLog()
    {
        // The heap object is never deleted, so code running during static destruction can still
        // log.
        static BvLogV2::Log* const p = new BvLogV2::Log(BvLogV2::RootNode(), "Loading", false);
        return *p;
    }

    void LoadingStage(const std::string& name, const boost::function<void ()>& f)
    {
        ESS_ASSERT(!name.empty());
        ESS_ASSERT(f);
        // A change of the system time cannot skew a steady clock.
        const auto start = std::chrono::steady_clock::now();
        f();
        BvLogV2::Log& log = AppLoadingLog();
        const std::int64_t ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        log.Add(*BvLogV2::g_info, "state '{}' time {} ms", name, ms);
    }
}

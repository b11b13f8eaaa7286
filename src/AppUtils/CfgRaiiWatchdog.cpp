/*
 * Turns a configured delay into an armed watchdog, or null when the key has no value.
 * AppConfigInstanceSet must have succeeded first, as reading the configuration is fatal before
 * that.
 */
#include "AppUtils/CfgRaiiWatchdog.h"

#include <boost/optional/optional.hpp>
#include <fmt/format.h>

#include "AppUtils/Base/AppConfig.h"
#include "AppUtils/Base/AppConfigInstance.h"
#include "ESS/ErrorsSubsystem.h"
#include "Utils/LexicalCast.h"
#include "Utils/RaiiWatchdog.h"

namespace AppUtils
{
    std::unique_ptr<Utils::IVirtualDestroy> CreateRaiiWatchdog(const std::string& key)
    {
        const boost::optional<std::string> value = AppConfigInstance().GetRawValue(key);
        if (!value)
            return nullptr;
        const int delayMs = LexicalCast<int>(*value);
        // Both values are captured by copy because the callback can run after this function has
        // returned.
        return std::make_unique<Utils::RaiiWatchdog>(delayMs, [delayMs, key]() {
            ESS_HALT(fmt::format("RaiiWatchdog, delay {} ms for parameter {}", delayMs, key));
        });
    }
}

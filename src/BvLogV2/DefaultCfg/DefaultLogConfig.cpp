#include "BvLogV2/DefaultCfg/DefaultLogConfig.h"

#include "BvLogV2/LogDirections.h"
#include "BvLogV2/LogRoot.h"

namespace BvLogV2
{
    void DefaultLogConfig(LogRoot& root)
    {
        // No output exists yet that keeps the early records: the directions stay empty until the
        // application's log set-up installs its own.
        root.ChangeDirections([](LogDirections&) {});
    }
}

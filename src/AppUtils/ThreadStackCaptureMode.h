#pragma once
// Which exception reports carry the raising thread's stack trace (see ErrHandlingSetup.h).

#include "BvMeta/SmartEnum.h"

namespace AppUtils
{
    // PerThreadControl: assertions always; other exceptions unless marked ESS::INoStackTrace or
    //   raised on a thread that switched its traces off. AlwaysOn / AlwaysOff: every report.
    BV_SMART_ENUM_SEQ(ThreadStackCaptureMode, PerThreadControl, AlwaysOn, AlwaysOff);
}

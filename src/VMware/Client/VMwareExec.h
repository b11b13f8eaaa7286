#pragma once
// What the plug-in runs once the framework is up, chosen by the raw config.ini key
// "VMwareClientEntryPoint" (the exact name of a VMwareClientEntryPoint value): the media bridge
// (StartVdiRuvirIzediz, also for no key or a name that matches no value) or the raw-channel echo
// self-test (VMwareEchoTest). "Entry: <name>" on the root log tells which. Undefined names no
// mode: it is logged as an error and nothing starts (a null handle).
//
// Called once, on the host's entry thread, after the configuration and the channel driver exist.

#include <memory>

#include "BvMeta/SmartEnum.h"
#include "Utils/IBasicInterface.h"

namespace VMware::Client
{
    BV_SMART_ENUM(VMwareClientEntryPoint, (Undefined, 0), (VMwareEchoTest, 1), (StartVdiRuvirIzediz, 2));

    // The mode the configuration selects.
    VMwareClientEntryPoint ConfiguredEntryPoint();

    // The started mode's handle; null for Undefined.
    std::unique_ptr<Utils::IVirtualDestroy> VMwareExec();

    // Whether this build is the Corvane variant: never.
    bool VMwareCorvaneBuild();
}

#pragma once
// The error handling's set-up from the configuration: whether stack traces are wanted at all
// (the private key "DisableStackTraces") and which exception reports carry one (option
// m_threadStackCaptureMode). Installs the platform's stack-trace hook and the error subsystem's
// stack-trace controller for the rest of the process. Run on the starting thread before other
// threads raise exceptions; nothing here takes a lock.

#include <memory>

#include "Utils/IBasicInterface.h"

namespace AppUtils
{
    class AppConfig;

    // A "DisableStackTraces" that is no boolean word raises BadLexicalCast before anything is
    // installed; a capture mode that names no ThreadStackCaptureMode raises
    // BvMeta::SmartEnum::ConvertionException after the hook and before the controller. A second
    // call is the fatal "ESS::g_pExceptionStackTraceHook == nullptr".
    void SetupErrorHandling(const AppConfig& config);

    // A controller in mode PerThreadControl, uninstalled when the handle is destroyed.
    std::unique_ptr<Utils::IVirtualDestroy> InstallStackTraceControllerForTest();
}

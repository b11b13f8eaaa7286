/*
 * Builds two hook objects from the configuration and stores them in global pointers. One hook
 * answers whether stack traces are enabled and logs the first load time reported to it; the other
 * decides, exception by exception, whether a trace is captured. SetupErrorHandling installs the
 * platform hook first and the exception controller second, and gives up ownership of both. The
 * test entry point installs just the controller and hands its owner to the caller.
 */
#include "AppUtils/ErrHandlingSetup.h"

#include <string>

#include <boost/optional/optional.hpp>

#include "AppUtils/AppLoadingLog.h"
#include "AppUtils/Base/AppConfig.h"
#include "AppUtils/ThreadStackCaptureMode.h"
#include "BvLogV2/BvLogTagV2.h"
#include "BvLogV2/Log.h"
#include "ESS/ErrorsSubsystem.h"
#include "ESS/EssAssertElse.h"
#include "Platform/PlatformStackTrace.h"
#include "Utils/LexicalCast.h"

namespace AppUtils
{
    namespace
    {
        // The returned handle owns the controller, while the global holds a plain pointer to it,
        // so the hook works exactly as long as the handle lives.
        std::unique_ptr<Utils::IVirtualDestroy> InstallStackTraceController(ThreadStackCaptureMode mode)
        {
            class X : public ESS::IExceptionStackTrace, public Utils::IVirtualDestroy
            {
            public:
                explicit X(ThreadStackCaptureMode mode) : m_mode(mode) {}
                ~X() override { ESS::g_pExceptionStackTraceHook = nullptr; }

                // The order of the tests sets the priority. AlwaysOff wins even over an assertion;
                // in the other modes an assertion gets its trace before the marker type and the
                // thread's setting are looked at. In PerThreadControl on a thread with traces
                // disabled, an Assertion still carries a trace and another exception gets an empty
                // string.
                std::string GetStackTrace(const ESS::BaseException& exception) override
                {
                    if (m_mode == ThreadStackCaptureMode::AlwaysOff)
                        return {};
                    if (m_mode == ThreadStackCaptureMode::AlwaysOn || dynamic_cast<const ESS::Assertion*>(&exception))
                        return Platform::GetStackTrace();
                    if (dynamic_cast<const ESS::INoStackTrace*>(&exception) != nullptr || ESS::ThreadStackTraceDisabled())
                        return {};
                    return Platform::GetStackTrace();
                }

            private:
                const ThreadStackCaptureMode m_mode;
            };

            auto controller = std::make_unique<X>(mode);
            // The destructor writes null and does not restore an earlier hook, so controllers must
            // not overlap.
            ESS_ASSERT(ESS::g_pExceptionStackTraceHook == nullptr);
            ESS::g_pExceptionStackTraceHook = controller.get();
            return controller;
        }

        Platform::IStackTraceHook* StackTraceHandler(const AppConfig& config)
        {
            class X : public Platform::IStackTraceHook
            {
            public:
                explicit X(bool enabled) : m_enabled(enabled) {}

                bool StackTraceEnabled() const override { return m_enabled; }

                void StackTraceTime(unsigned long long ms, const std::string& from) const override
                {
                    if (!m_reportTime)
                        return;
                    // Cleared before the record is added, so a call that came back here during
                    // logging would return at once.
                    m_reportTime = false;
                    AppLoadingLog().Add(*BvLogV2::g_info, "PDB loaded in {} ms at\n{}", ms, from);
                }

            private:
                const bool m_enabled;
                mutable bool m_reportTime = true;
            };

            const boost::optional<std::string> disable = config.GetRawValue("DisableStackTraces");
            // Without the key traces are enabled, and the cast runs just when there is a text to
            // convert.
            const bool enabled = !(disable && LexicalCast<bool>(*disable));
            return new X(enabled);
        }
    }

    void SetupErrorHandling(const AppConfig& config)
    {
        Platform::g_pStackTraceHook = StackTraceHandler(config);  // kept for the life of the process

        ThreadStackCaptureMode mode;
        mode.FromString(config.m_threadStackCaptureMode.Value(), true);
        // Without release() the temporary handle would die at the end of this statement and its
        // destructor would clear the hook again.
        InstallStackTraceController(mode).release();  // installed for the life of the process
    }

    std::unique_ptr<Utils::IVirtualDestroy> InstallStackTraceControllerForTest()
    {
        return InstallStackTraceController(ThreadStackCaptureMode::PerThreadControl);
    }
}

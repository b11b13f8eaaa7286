#pragma once
// Helpers of the platform tests that drive the macOS stand-ins.

#include <cstdlib>
#include <string>
#include <vector>

#include "Platform/MacImpl/AppKitServices.h"
#include "Platform/MacImpl/CarbonEvents.h"
#include "Platform/MacImpl/CoreGraphics.h"
#include "Platform/MacImpl/IOKitPower.h"
#include "Platform/MacImpl/KQueue.h"
#include "Platform/MacImpl/ObjCRuntime.h"
#include "Platform/MacImpl/PlatformNative.h"
#include "Platform/MacImpl/ProcessTable.h"
#include "Platform/MacImpl/SystemServices.h"
#include "TestSupport/TestData.h"

namespace PlatformTest
{
    // A path under the test data folder.
    inline std::string DataPath(const std::string& name)
    {
        return TestSupport::DataPath(name);
    }

    // Puts every stand-in control back to its default at the end of the scope.
    struct StandInScope
    {
        // Resetting at the start as well makes the test independent of settings left by one that
        // used no scope.
        StandInScope() { Reset(); }
        ~StandInScope() { Reset(); }
        StandInScope(const StandInScope&) = delete;
        StandInScope& operator=(const StandInScope&) = delete;

        static void Reset()
        {
            MacStandIn::SetAlertReply(MacStandIn::AlertReply());
            MacStandIn::ClearLastAlert();
            MacStandIn::SetOpener({});
            // none differs from an empty string: it removes the override, while an empty string is
            // itself a name to report.
            MacStandIn::SetComputerName(boost::none);
            MacStandIn::SetConsoleUser(boost::none);
            MacStandIn::SetSysctl({});
            MacStandIn::SetSystemProfiler("system_profiler");
            MacStandIn::SetBundleLookup({});
            MacStandIn::SetApplicationForExtension({});
            PlatformNative::SetSystemRootForTests("/");
            MacStandIn::SetProcessSource({});
            MacStandIn::SetKQueueFailure(0);
            MacStandIn::SetMainDisplay(boost::none);
            MacStandIn::SetFrontApplication({});
            MacStandIn::SetKeyboardEventsAvailable(true);
            MacStandIn::SetPowerAssertionFailure(kIOReturnSuccess);
            MacStandIn::SetInstallHandlerResult(0);
            MacStandIn::SetRegisterHotKeyResult(0);
            MacStandIn::SetApplicationDelegate(MacStandIn::DelegateKind::None);
            MacStandIn::SetLocalizations({});
            MacStandIn::SetFrontmostApplication(0);
            MacStandIn::SetSleeper({});
            MacStandIn::SetGeneralPasteboardAvailable(true);
        }
    };

    // HOME points to the folder for the scope.
    class HomeScope
    {
    public:
        explicit HomeScope(const std::string& home)
        {
            const char* old = std::getenv("HOME");
            // Copied before setenv runs, because the pointer from getenv may no longer be valid
            // once the variable changes.
            m_old = old != nullptr ? old : "";
            ::setenv("HOME", home.c_str(), 1);
        }
        ~HomeScope() { ::setenv("HOME", m_old.c_str(), 1); }
        HomeScope(const HomeScope&) = delete;
        HomeScope& operator=(const HomeScope&) = delete;

    private:
        std::string m_old;
    };

    // An opener that records every request and answers with 'result'.
    struct RecordingOpener
    {
        explicit RecordingOpener(bool result = true) : m_result(result)
        {
            // The lambda keeps a pointer to this object, so the object must not be copied or moved
            // while installed. It reads m_result when called, which lets a test switch the answer
            // between requests.
            MacStandIn::SetOpener([this](const MacStandIn::OpenRequest& r) {
                m_requests.push_back(r);
                return m_result;
            });
        }
        // Removes the lambda before the members it uses are gone.
        ~RecordingOpener() { MacStandIn::SetOpener({}); }

        bool m_result;
        std::vector<MacStandIn::OpenRequest> m_requests;
    };
}

#pragma once
// Helpers of the platform tests that drive the macOS stand-ins.

#include <cstdlib>
#include <string>
#include <vector>

#include "Platform/MacImpl/PlatformNative.h"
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
        StandInScope() { Reset(); }
        ~StandInScope() { Reset(); }
        StandInScope(const StandInScope&) = delete;
        StandInScope& operator=(const StandInScope&) = delete;

        static void Reset()
        {
            MacStandIn::SetAlertReply(MacStandIn::AlertReply());
            MacStandIn::ClearLastAlert();
            MacStandIn::SetOpener({});
            MacStandIn::SetComputerName(boost::none);
            MacStandIn::SetConsoleUser(boost::none);
            MacStandIn::SetSysctl({});
            MacStandIn::SetSystemProfiler("system_profiler");
            MacStandIn::SetBundleLookup({});
            MacStandIn::SetApplicationForExtension({});
            PlatformNative::SetSystemRootForTests("/");
        }
    };

    // An opener that records every request and answers with 'result'.
    struct RecordingOpener
    {
        explicit RecordingOpener(bool result = true) : m_result(result)
        {
            MacStandIn::SetOpener([this](const MacStandIn::OpenRequest& r) {
                m_requests.push_back(r);
                return m_result;
            });
        }
        ~RecordingOpener() { MacStandIn::SetOpener({}); }

        bool m_result;
        std::vector<MacStandIn::OpenRequest> m_requests;
    };
}

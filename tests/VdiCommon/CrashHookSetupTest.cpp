// The VDI module's crash-hook installation. It reads the process-wide configuration and set-up
// and installs the process's one hook, so each case runs in a fresh process over a module folder
// and a data location of its own (the hook's report folder is seen end to end in the module's
// start-up tests).

#include <string>

#include <stdlib.h>

#include <gtest/gtest.h>

#include "AppUtils/ConfigTestHelpers.h"
#include "CrashReporter/CrHook.h"
#include "QuorelAppSetup/AppSetupInstance.h"
#include "QuorelAppSetup/AppSetupParams.h"
#include "TestSupport/FreshProcess.h"
#include "TestSupport/RootLogCapture.h"
#include "VdiCommon/CrashHookSetup.h"

namespace
{
    // The plug-in's set-up over config.ini holding 'config', then the installation twice.
    void InstallTwice(const std::string& config, TestSupport::FreshChecks& check, bool installed)
    {
        UtilsTest::TempDir dir;
        ::setenv("XDG_DATA_HOME", dir.Path().c_str(), 1);
        AppUtilsTest::RecordExecutable(dir.Path());
        AppUtilsTest::WriteFile(dir.Path() / "config.ini", config);
        QuorelAppSetup::AppSetupInstanceSet(QuorelAppSetup::AppSetupParams(
            L"config.ini", L"", L"", AppUtils::QuorelAppMode::VdiModule, QuorelAppSetup::VdiMode::VMware, dir.Path()));
        const TestSupport::RootLogCapture log;

        VdiCommon::InstallCrashHook();
        check.Equal(CrashReporter::IsHookSet(), installed, "hook after the first call");
        VdiCommon::InstallCrashHook();

        const std::string first = installed ? "InstallCrashHook: installed" : "InstallCrashHook: crash hook is disabled by config";
        const std::string second = installed ? "InstallCrashHook: crash hook is already setup" : first;
        check.Expect(log.InOrder({"R|Info|" + first, "R|Info|" + second}), "records:\n" + log.All());
        check.Equal(log.Lines().size(), std::size_t{2}, "record count");
    }

    TEST(CrashHookSetupTest, InstallsOnceThenFindsTheHookSet)
    {
        BV_EXPECT_IN_FRESH_PROCESS([](TestSupport::FreshChecks& check) { InstallTwice("", check, true); });
    }

    TEST(CrashHookSetupTest, DisabledByTheConfigurationInstallsNothing)
    {
        BV_EXPECT_IN_FRESH_PROCESS(
            [](TestSupport::FreshChecks& check) { InstallTwice("VdiCrashHookEnabled = 0\n", check, false); });
    }
}

// The media module's launch on a message thread, with a start function of the test's own in place
// of the system's: what each outcome of the start does to the thread's loop and what it logs, and
// what the server's ModulePeer is told of the module's keeper and of its end. The launch reads the
// process-wide recorded executable and set-up, so the cases run in a fresh process over a module
// folder of their own (the system's refusal through the real start is seen end to end in the
// relay's tests).
#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include <stdlib.h>

#include <boost/filesystem/operations.hpp>

#include "AppUtils/ConfigTestHelpers.h"
#include "BvLogV2/LogInstance.h"
#include "Platform/PlatformProcess.h"
#include "QuorelAppSetup/AppSetupInstance.h"
#include "QuorelAppSetup/AppSetupParams.h"
#include "RuvirIzedizControl/ModulePeer.h"
#include "TestSupport/FreshProcess.h"
#include "TestSupport/RootLogCapture.h"
#include "VdiCommon/PluginBridge/BridgeLauncher.h"
#include "iCore/MsgThread.h"
#include "iCore/MsgThreadFn.h"
#include "iCore/iCoreTestHelpers.h"

using VdiCommon::PluginBridge::BridgeLauncher;

namespace
{
    // The folder as the plug-in's: its data folder, its executable, a module file and an empty
    // config.ini, with the set-up of a VMware module.
    void SetUpModuleFolder(const UtilsTest::TempDir& dir)
    {
        ::setenv("XDG_DATA_HOME", dir.Path().c_str(), 1);
        AppUtilsTest::RecordExecutable(dir.Path());
        AppUtilsTest::WriteFile(dir.Path() / "RuvirIzediz", "");
        AppUtilsTest::WriteFile(dir.Path() / "config.ini", "");
        QuorelAppSetup::AppSetupInstanceSet(QuorelAppSetup::AppSetupParams(
            L"config.ini", L"", L"", AppUtils::QuorelAppMode::VdiModule, QuorelAppSetup::VdiMode::VMware, dir.Path()));
    }
}

// A start that has not reported within its limit goes on by itself: the loop, and with it the
// bridge's server the module is to connect to, stays. Any other failure is a refusal that breaks
// the loop.
TEST(BridgeLauncherDeathTest, ASlowStartKeepsTheLoopRunningARefusedOneBreaksIt)
{
    BV_EXPECT_IN_FRESH_PROCESS([](TestSupport::FreshChecks& check) {
        UtilsTest::TempDir dir;
        SetUpModuleFolder(dir);
        const std::string folder = boost::filesystem::canonical(dir.Path()).string();

        struct Row
        {
            const char* name;
            int result;      // of the start
            bool loopRuns;   // a message posted after the launch still runs
            std::vector<std::string> lines;
        };
        const Row rows[] = {
            {"slow", ETIMEDOUT, true,
             {"|Warning|LaunchMediaExe: the start takes longer than 5000 ms; waiting for the module"}},
            {"refused", EACCES, false,
             {"|Error|LaunchMediaExe: cannot launch MediaExe",
              "|Error|LaunchMediaExe: the system refused the start: Permission denied (error 13)"}},
        };
        for (const Row& row : rows)
        {
            const std::string name = std::string(row.name) + ": ";
            const TestSupport::RootLogCapture log;
            std::vector<std::string> starts;
            bool ranAfter = false;
            iCore::MsgThread thread("Launch");
            iCoreTest::OnThread(thread, [&]() {
                const auto start = [&](const std::string& path, const std::vector<std::string>& args,
                                       const std::string& workDir, const Platform::ProgramEndFn&) {
                    starts.push_back(path + " " + args.at(0) + " " + args.at(1) + " " + args.at(2) + " in " + workDir);
                    Platform::DetachedStart result;
                    result.error = row.result;
                    return result;
                };
                BridgeLauncher launcher(BvLogV2::RootNode(), "127.0.0.1:50001", nullptr, {}, start);
                iCore::MsgThreadFn(thread, [&ranAfter]() { ranAfter = true; });
            });
            // Released also when the loop ends with the check still queued.
            iCoreTest::RunUntilIdle(thread);

            check.Equal(starts, std::vector<std::string>{folder + "/RuvirIzediz VMware " +
                                                         std::to_string(Platform::GetOwnPID()) + " 127.0.0.1:50001 in " +
                                                         folder},
                        name + "the start");
            check.Equal(ranAfter, row.loopRuns, name + "the loop runs on");
            check.Expect(log.InOrder(row.lines), name + "records:\n" + log.All());
            check.Equal(log.Count("LaunchMediaExe: cannot launch MediaExe"), std::size_t{row.loopRuns ? 0u : 1u},
                        name + "refusals logged");
            check.Equal(log.Count("LaunchMediaExe: success"), std::size_t{0}, name + "successes logged");
        }
    });
}

// A module that runs: the server's ModulePeer is told its keeper; once the keeper has been reaped
// (the module ended), the peer is told that no module runs, before the bridge hears of the end.
TEST(BridgeLauncherDeathTest, TheModulesEndLeavesThePeerWithoutAModuleAndIsHandedOn)
{
    BV_EXPECT_IN_FRESH_PROCESS([](TestSupport::FreshChecks& check) {
        UtilsTest::TempDir dir;
        SetUpModuleFolder(dir);

        constexpr int c_keeper = 4242;
        const auto modulePeer = std::make_shared<RuvirIzedizControl::ModulePeer>();
        Platform::ProgramEndFn reaped;
        std::vector<std::string> ends;
        iCore::MsgThread thread("Launch");
        std::unique_ptr<BridgeLauncher> launcher;
        iCoreTest::OnThread(thread, [&]() {
            const auto start = [&](const std::string&, const std::vector<std::string>&, const std::string&,
                                   const Platform::ProgramEndFn& onEnd) {
                reaped = onEnd;
                Platform::DetachedStart result;
                result.keeper = c_keeper;
                return result;
            };
            const auto onEnded = [&](const Platform::ProgramEnd& end) {
                ends.push_back("keeper " + std::to_string(modulePeer->Module()) + ", exit status " +
                               std::to_string(end.value));
            };
            launcher = std::make_unique<BridgeLauncher>(BvLogV2::RootNode(), "127.0.0.1:50001", modulePeer, onEnded,
                                                        start);
        });
        iCoreTest::RunUntilIdle(thread);
        check.Equal(modulePeer->Module(), c_keeper, "the keeper told");

        Platform::ProgramEnd end;
        end.known = true;
        end.value = 3;
        reaped(end);  // as the reaper's thread calls it
        iCoreTest::RunUntilIdle(thread);
        check.Equal(modulePeer->Module(), 0, "no module after its end");
        check.Equal(ends, std::vector<std::string>{"keeper 0, exit status 3"}, "the end handed on");
        iCoreTest::OnThread(thread, [&]() { launcher.reset(); });
    });
}

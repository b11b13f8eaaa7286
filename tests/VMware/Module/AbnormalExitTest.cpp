// A fatal exit of the plug-in inside a host. The module runs from a folder of the test's own, so
// that its debug-mode marker and the abnormal-exit file are the case's alone; the host breaks the
// channel's contract (a disconnect on another thread than the entry's), which is fatal.
#include <gtest/gtest.h>

#include <string>

#include <QFile>

#include "VMware/Module/EmulatorRun.h"

using namespace ModuleTest;

namespace
{
    const char* const c_file = "module_last_abnormal_exit.txt";

    EmulatorRun Crash(const ModuleFolder& folder)
    {
        return RunEmulator(folder.Module(), {"entry:VChEntry", "connect", "thread:Other", "disconnect"});
    }

    TEST(ModuleAbnormalExitTest, InDebugModeTheReportReplacesTheFileBesideTheModule)
    {
        const ModuleFolder folder(PlainModule());
        ASSERT_TRUE(folder.Ready());
        WriteFile(folder.Path("debug.mode"), "");
        WriteFile(folder.Path(c_file), "report of an earlier run\n");

        const EmulatorRun run = Crash(folder);

        EXPECT_NE(0, run.status);
        ASSERT_NE(std::string::npos, run.err.find("Current()")) << run.err;
        const std::string content = ReadFile(folder.Path(c_file));
        EXPECT_EQ(std::string::npos, content.find("earlier run")) << content;
        // One time-prefixed line ("d.MM hh:mm:ss: ") holding the report of the assertion.
        const std::size_t report = content.find("Exception \n>>>\nCurrent()\n<<<\nESS::Assertion in thread ");
        ASSERT_NE(std::string::npos, report) << content;
        const std::string prefix = content.substr(0, report);
        EXPECT_TRUE(prefix.size() == 15 || prefix.size() == 16) << prefix;  // a day of one or two digits
        EXPECT_EQ(": ", prefix.substr(prefix.size() - 2)) << prefix;
        EXPECT_EQ(std::string::npos, prefix.find('\n')) << prefix;
        EXPECT_EQ('\n', content.back());
    }

    TEST(ModuleAbnormalExitTest, OutsideDebugModeNoFileIsWritten)
    {
        const ModuleFolder folder(PlainModule());
        ASSERT_TRUE(folder.Ready());

        const EmulatorRun run = Crash(folder);

        EXPECT_NE(0, run.status);
        EXPECT_NE(std::string::npos, run.err.find("Current()")) << run.err;
        EXPECT_EQ("<missing>", ReadFile(folder.Path(c_file)));
    }
}

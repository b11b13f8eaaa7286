// The crash trigger: every kind ends a process of its own (a death-test child) the way it
// should, on the thread the selector names; the help text; the registry's broken contracts.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>

#include <fstream>
#include <iostream>
#include <string>

#include "BvLogV2/Log.h"
#include "CrashReporterTestUtils/Crasher.h"
#include "TestSupport/RootLogCapture.h"
#include "Utils/ThreadContext.h"
#include "iCore/MsgThread.h"
#include "Utils/UtilsTestHelpers.h"

using CrashReporterTestUtils::Crasher;
using CrashReporterTestUtils::CrashType;

namespace
{
    // The child did not end normally with status 0.
    bool Crashed(int status)
    {
        return !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    // The address space may grow by 'extra' bytes only, so running out of memory stays cheap.
    void LimitAddressSpace(rlim_t extra)
    {
        std::ifstream status("/proc/self/status");
        std::string line;
        rlim_t size = 0;
        while (std::getline(status, line))
            if (line.rfind("VmSize:", 0) == 0)
                size = std::stoull(line.substr(7)) * 1024;
        const rlimit limit{size + extra, size + extra};
        ::setrlimit(RLIMIT_AS, &limit);
    }

    void Crash(const std::string& selector, CrashType kind, bool ownThread = false)
    {
        Crasher crasher;
        if (ownThread)
            crasher.AddMsgThread();
        crasher.Crash(selector, kind);
    }

    struct KindCase
    {
        const char* name;
        CrashType kind;
        const char* selector;
        bool ownThread;
        const char* stderrPattern;
    };

    void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }

    // Exceptions leave the thread they were raised on, so their kinds run on a new or a message
    // thread, whose guards end the process; the faults end it wherever they happen (the texts of
    // the faults are the address sanitizer's, which the tests run under).
    const KindCase c_kinds[] = {
        {"AssertHere", CrashType::Assert, "", false, "Winter is coming"},
        {"AssertOnOwnThread", CrashType::Assert, "iCore", true, "Winter is coming"},
        {"AVHere", CrashType::AV, "", false, ""},
        {"StdUnprotected", CrashType::std, "+u", false, "Winter is coming"},
        {"StdProtected", CrashType::std, "+p", false, "Crasher"},
        {"EssOnOwnThread", CrashType::ESS, "iCore", true, "CustomException"},
        {"UdtRaw", CrashType::UDT, "+r", false, "UserDefinedType"},
        {"InsideQtHere", CrashType::InsideQt, "", false, "SEGV(.|\n)*FaultOnCopy(.|\n)*QMetaType::create"},
        {"StackOverflowUnprotected", CrashType::StackOverflow, "+u", false, "stack-overflow(.|\n)*StackOverflow::Inner"},
        {"LogAliveHere", CrashType::LogAlive, "", false, "is dead"},
    };

    class CrashKindDeathTest : public ::testing::TestWithParam<KindCase>
    {
    };
}

TEST_P(CrashKindDeathTest, EndsTheProcess)
{
    const KindCase& c = GetParam();
    EXPECT_EXIT(Crash(c.selector, c.kind, c.ownThread), Crashed, c.stderrPattern);
}

INSTANTIATE_TEST_SUITE_P(Kinds, CrashKindDeathTest, ::testing::ValuesIn(c_kinds),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CrasherDeathTest, RunningOutOfMemoryEndsTheProcess)
{
    EXPECT_EXIT(
        {
            LimitAddressSpace(256u << 20);
            Crash("", CrashType::OutOfMem);
        },
        Crashed, "");
    // Without a hook the double kind is the same.
    EXPECT_EXIT(
        {
            LimitAddressSpace(256u << 20);
            Crash("", CrashType::DoubleOutOfMem);
        },
        Crashed, "");
}

TEST(CrasherDeathTest, AKindThatComesBackEndsInNoReturn)
{
    EXPECT_EXIT(
        {
            CrashReporterTestUtils::g_pDoubleOutOfMem = [](Crasher&) {};
            Crash("+p", CrashType::DoubleOutOfMem);
        },
        Crashed, "No return!");
}

TEST(CrasherDeathTest, EveryKindLogsTheCrashModeFirst)
{
    EXPECT_EXIT(
        {
            TestSupport::RootLogCapture capture;
            struct Dump : ESS::ExceptionHook
            {
                explicit Dump(TestSupport::RootLogCapture& c) : m_c(c) {}
                void Hook(const ESS::BaseException*) override { std::cerr << m_c.All() << std::flush; }
                TestSupport::RootLogCapture& m_c;
            } dump(capture);
            ESS::RegisterHook(&dump);
            Crash("", CrashType::Assert);
        },
        Crashed, "R\\|Info\\|OS crash mode before crash \n");
}

TEST(CrasherDeathTest, ASelectorThatNamesNoThreadIsFatal)
{
    EXPECT_DEATH(Crash("ab", CrashType::Assert), UtilsTest::AssertText("i != m_threads.end()"));
}

TEST(CrasherDeathTest, TheRegistryRefusesDoubles)
{
    EXPECT_DEATH(
        {
            Crasher crasher;
            crasher.AddMsgThread();
            crasher.AddMsgThread();
        },
        UtilsTest::AssertText("m_thread == 0"));
    EXPECT_DEATH(
        {
            iCore::MsgThread thread("Target");
            Crasher crasher;
            crasher.Add("x", thread.CreateContext());
            crasher.Add("x", thread.CreateContext());
        },
        UtilsTest::AssertText("m_threads.find(name) == m_threads.end()"));
}

TEST(CrasherTest, InfoListsTheSelectorsTheRegisteredThreadsAndTheKinds)
{
    Crasher crasher;
    crasher.AddMsgThread();
    EXPECT_EQ("threads:\n"
              "  ''   -- for current thread\n"
              "  '+u' -- for start new unprotected thread\n"
              "  '+p' -- for start new protected   thread\n"
              "  '+r' -- for start new raw thread (QThread)\n"
              "  'iCore'\n"
              "\ncrash types:\n"
              "  Assert\n  AV\n  std\n  ESS\n  UDT\n  InsideQt\n  StackOverflow\n  LogAlive\n  OutOfMem\n"
              "  DoubleOutOfMem\n",
              crasher.Info());
}

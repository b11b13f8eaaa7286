// The crash trigger: every kind ends a process of its own (a death-test child) the way it
// should, on the thread the selector names; the help text; the registry's broken contracts.
#include <gtest/gtest.h>

#include <execinfo.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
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
#if defined(__SANITIZE_ADDRESS__)
    constexpr bool c_addressSanitizer = true;
#else
    constexpr bool c_addressSanitizer = false;
#endif

    // The child did not end normally with status 0.
    bool EndedByCrash(int status)
    {
        return !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    // How a kind ends the process: by the signal, or, where the tests run under AddressSanitizer
    // and 'sanitizerCatches', by the status 1 the sanitizer exits with after its own report.
    struct Ends
    {
        int signal;
        bool sanitizerCatches;

        bool operator()(int status) const
        {
            if (c_addressSanitizer && sanitizerCatches)
                return WIFEXITED(status) && WEXITSTATUS(status) == 1;
            return WIFSIGNALED(status) && WTERMSIG(status) == signal;
        }
    };

    // In the child: a fault or a trap writes the stack it happened on to the standard error stream
    // (the programs export their symbols), then ends the process with the same signal.
    void WriteTraceAndEnd(int signal)
    {
        void* frames[64];
        const int count = ::backtrace(frames, 64);
        ::backtrace_symbols_fd(frames, count, STDERR_FILENO);
        ::raise(signal);  // the default action again: delivered once the handler returns
    }

    void TraceFaults()
    {
        void* warmUp[1];
        ::backtrace(warmUp, 1);  // loads the unwinder now, outside the handler
        struct sigaction action = {};
        action.sa_handler = WriteTraceAndEnd;
        action.sa_flags = SA_RESETHAND;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGSEGV, &action, nullptr);
        ::sigaction(SIGILL, &action, nullptr);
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
        Ends ends;
        bool traced;  // the child writes the stack of a fault or trap (TraceFaults)
        const char* stderrPattern;
    };

    void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }

    // Exceptions leave the thread they were raised on, so their kinds run on a new or a message
    // thread, whose guards end the process (by the fatal exit's abort); the faults end it wherever
    // they happen. A traced fault's stack names the functions it happened in (mangled or not). An
    // overflowing stack leaves no room for a handler on a thread without a signal stack, so only
    // its signal is checked.
    const Ends c_abort{SIGABRT, false};
    const KindCase c_kinds[] = {
        {"AssertHere", CrashType::Assert, "", false, c_abort, false, "Winter is coming"},
        {"AssertOnOwnThread", CrashType::Assert, "iCore", true, c_abort, false, "Winter is coming"},
        {"AVHere", CrashType::AV, "", false, {SIGILL, false}, true, "Crasher[^\n]*Crash"},
        {"StdUnprotected", CrashType::std, "+u", false, c_abort, false, "Winter is coming"},
        {"StdProtected", CrashType::std, "+p", false, c_abort, false, "Crasher"},
        {"EssOnOwnThread", CrashType::ESS, "iCore", true, c_abort, false, "CustomException"},
        {"UdtRaw", CrashType::UDT, "+r", false, c_abort, false, "UserDefinedType"},
        {"InsideQtHere", CrashType::InsideQt, "", false, {SIGSEGV, false}, true,
         "FaultOnCopy(.|\n)*QMetaType[^\n]*create"},
        {"StackOverflowUnprotected", CrashType::StackOverflow, "+u", false, {SIGSEGV, true}, false, ""},
        {"LogAliveHere", CrashType::LogAlive, "", false, c_abort, false, "is dead"},
    };

    class CrashKindDeathTest : public ::testing::TestWithParam<KindCase>
    {
    };
}

TEST_P(CrashKindDeathTest, EndsTheProcess)
{
    const KindCase& c = GetParam();
    EXPECT_EXIT(
        {
            if (c.traced)
                TraceFaults();
            Crash(c.selector, c.kind, c.ownThread);
        },
        c.ends, c.stderrPattern);
}

INSTANTIATE_TEST_SUITE_P(Kinds, CrashKindDeathTest, ::testing::ValuesIn(c_kinds),
                         [](const auto& info) { return std::string(info.param.name); });

// The allocation's std::bad_alloc leaves a new thread, whose end halts the process. Under
// AddressSanitizer its allocator reports the first failed allocation and exits before any
// std::bad_alloc; it runs on this thread there, since the sanitizer's report of a failed mapping
// on another thread can hang in its own symbolizer.
TEST(CrasherDeathTest, RunningOutOfMemoryEndsTheProcess)
{
    const Ends ends{SIGABRT, true};
    const char* const selector = c_addressSanitizer ? "" : "+u";
    EXPECT_EXIT(
        {
            LimitAddressSpace(256u << 20);
            Crash(selector, CrashType::OutOfMem);
        },
        ends, "");
    // Without a hook the double kind is the same.
    EXPECT_EXIT(
        {
            LimitAddressSpace(256u << 20);
            Crash(selector, CrashType::DoubleOutOfMem);
        },
        ends, "");
}

TEST(CrasherDeathTest, AKindThatComesBackEndsInNoReturn)
{
    EXPECT_EXIT(
        {
            CrashReporterTestUtils::g_pDoubleOutOfMem = [](Crasher&) {};
            Crash("+p", CrashType::DoubleOutOfMem);
        },
        EndedByCrash, "No return!");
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
        EndedByCrash, "R\\|Info\\|OS crash mode before crash \n");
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

// The main of every test program: GoogleTest's run with death tests re-running the program, UTF-8
// narrow text, the death-test children's folders swept after each case, and a run that fails when
// a case ends the process before the run is over.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

#include <QTextCodec>

#include "TestSupport/TempFolders.h"

namespace
{
    // The folders the test's death-test children made go when the test ends.
    class ChildFolderSweeper : public ::testing::EmptyTestEventListener
    {
    public:
        explicit ChildFolderSweeper(const TestSupport::ChildFolders& folders) : m_folders(folders) {}

    private:
        void OnTestEnd(const ::testing::TestInfo&) override { m_folders.Empty(); }

        const TestSupport::ChildFolders& m_folders;
    };

    // The process that runs the cases, while it runs them, and the case it is in ("" between
    // cases): a process that ends before its run is over (a case calls exit or quick_exit) did not
    // run the cases after it, so it fails with a line that names the case, whatever status it
    // ended with. Its children (a fork that goes on without a new program) end as they will.
    pid_t g_runner = 0;
    std::atomic<bool> g_running{false};
    char g_case[1024] = "";

    class CaseRecorder : public ::testing::EmptyTestEventListener
    {
        void OnTestStart(const ::testing::TestInfo& info) override
        {
            std::snprintf(g_case, sizeof g_case, "%s.%s", info.test_suite_name(), info.name());
        }
        void OnTestEnd(const ::testing::TestInfo&) override { g_case[0] = 0; }
    };

    void RefuseEndBeforeTheRunIsOver()
    {
        if (!g_running.load() || ::getpid() != g_runner)
            return;
        std::fflush(stdout);
        std::fprintf(stderr, "[  FAILED  ] %s: the test program ended inside it; the cases after it did not run\n",
                     g_case[0] != 0 ? g_case : "(between cases)");
        std::fflush(stderr);
        ::_exit(1);
    }

    int RunTests()
    {
        // A death test's child runs in its parent's folder for children, which it inherits, and ends
        // as its statement does.
        if (!GTEST_FLAG_GET(internal_run_death_test).empty())
            return RUN_ALL_TESTS();
        const TestSupport::ChildFolders folders;
        ::testing::TestEventListeners& listeners = ::testing::UnitTest::GetInstance()->listeners();
        auto* sweeper = new ChildFolderSweeper(folders);
        listeners.Append(sweeper);
        listeners.Append(new CaseRecorder);  // the listeners own it
        g_runner = ::getpid();
        std::atexit(RefuseEndBeforeTheRunIsOver);
        std::at_quick_exit(RefuseEndBeforeTheRunIsOver);
        g_running = true;
        const int result = RUN_ALL_TESTS();
        g_running = false;
        delete listeners.Release(sweeper);  // it must not outlive the folders it empties
        return result;
    }
}

int main(int argc, char** argv)
{
    // Fatal assertions end the process: death tests re-run the binary for each one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Narrow text in tests is UTF-8 whatever the machine's locale is.
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    ::testing::InitGoogleTest(&argc, argv);
    return RunTests();
}

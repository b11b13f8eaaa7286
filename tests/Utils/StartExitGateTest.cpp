// The library statics a start makes, group by group: a start that is told to stop between groups
// (an exit has gone past the statics) makes no more, and a later one makes the rest. The statics
// are made once per process, so each case runs in a process of its own and writes what each call
// answered and how many groups it made ("<answer> <groups>") on the error stream.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Utils/StartExitGate.h"

namespace
{
    int g_groupsMade = 0;
    int g_goOnUntil = 0;  // goOn answers true for this many groups of the call

    bool GoOn()
    {
        ++g_groupsMade;
        return g_groupsMade < g_goOnUntil;
    }

    struct PrepareCase
    {
        const char* name;
        // Each call's goOn answers true for this many groups (0: stop after the first group; a
        // large number: never stop).
        std::vector<int> calls;
        const char* trace;  // each call's "<answer> <groups>;"
    };

    constexpr int c_never = 100;

    const PrepareCase c_cases[] = {
        {"StoppedAfterTheFirstGroupALaterCallMakesTheRest", {0, c_never, c_never}, "false 1;true 5;true 0;"},
        {"StoppedInTheMiddle", {3, c_never}, "false 3;true 3;"},
    };

    void PrintTo(const PrepareCase& c, std::ostream* os) { *os << c.name; }

    void RunCalls(const std::vector<int>& calls)
    {
        std::string trace;
        for (const int goOnUntil : calls)
        {
            g_groupsMade = 0;
            g_goOnUntil = goOnUntil;
            const bool answer = Utils::PrepareLibraryStatics(&GoOn);
            trace += (answer ? "true " : "false ") + std::to_string(g_groupsMade) + ";";
        }
        std::fprintf(stderr, "trace=%s\n", trace.c_str());
        std::_Exit(0);
    }

    class PrepareLibraryStaticsTest : public ::testing::TestWithParam<PrepareCase>
    {
    };

    TEST_P(PrepareLibraryStaticsTest, MakesEachGroupOnceAndStopsWhenTold)
    {
        ::testing::FLAGS_gtest_death_test_style = "threadsafe";
        const PrepareCase& c = GetParam();
        EXPECT_EXIT(RunCalls(c.calls), ::testing::ExitedWithCode(0), std::string("trace=") + c.trace);
    }

    INSTANTIATE_TEST_SUITE_P(Calls, PrepareLibraryStaticsTest, ::testing::ValuesIn(c_cases),
                             [](const auto& info) { return std::string(info.param.name); });
}

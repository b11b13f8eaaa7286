/*
 * Checks how a fatal error ends the process: what goes to the standard error stream, when the exit
 * handles are told, and what happens when a handle itself fails. The fatal cases run in death-test
 * children, so the handles they register end with the child. The order is stage 0 to the handles,
 * the dated report, stage 1, then the final assertion line. Several patterns need the dot to match
 * line ends as well, as it does in POSIX regular expressions.
 */
#include <cstdlib>
#include <iostream>
#include <string>

#include <boost/assert.hpp>
#include <boost/function.hpp>
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QString>

#include "ESS/ErrorsSubsystem.h"
#include "Platform/PlatformExit.h"
#include "Platform/PlatformStackTrace.h"

namespace
{
    // Writes each notification's stage and fields to stderr, where the death test reads them.
    void PrintStage(const Platform::ExitInformation& info)
    {
        std::cerr << "[handle stage " << info.stage << " report-empty=" << info.report.empty()
                  << " message=" << Platform::PlatformShared::ToString(info.message) << "]" << std::endl;
    }

    const char* const c_dateTime = "[0-9]{4}-[A-Z][a-z]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}";

    struct AssertsWhenDestroyed
    {
        ~AssertsWhenDestroyed() { ESS_HALT("static destructor"); }
    };

    // Statics die in the reverse order of their making: the asserting one is made first, then
    // Qt's (the regular-expression machinery, a trace's own), so it runs after Qt has cleaned up.
    [[noreturn]] void ExitWithAStaticThatAsserts()
    {
        static AssertsWhenDestroyed s_asserts;
        Platform::GetStackTrace();
        const QRegularExpression re(QStringLiteral("^(a+)$"));
        // Shows that the expression was really used before the exit, and gives the death test's
        // pattern its starting point.
        std::cerr << "[qt match " << re.match(QStringLiteral("aaa")).hasMatch() << "]" << std::endl;
        // std::exit runs the destructors of statics, which abort or _exit would skip; if the
        // destructor did not assert, status 0 would fail the death test.
        std::exit(0);
    }
}

using FatalExitDeathTest = ::testing::Test;

TEST_F(FatalExitDeathTest, AssertionReportFollowsTwoEmptyLinesAndTheDate)
{
    // The condition's source text, "1 == 2", is the framed message; of the trace only the start of
    // frame 0 is checked, as the rest depends on the build.
    const std::string re = std::string("\n\nAborted! ") + c_dateTime +
                           "\nException \n>>>\n1 == 2\n<<<\nESS::Assertion in thread .* @ .*FatalExitTest.cpp:[0-9]+ in "
                           ".*\n\\* Stack trace \\*\n0 ";
    EXPECT_DEATH(ESS_ASSERT(1 == 2), re);
}

TEST_F(FatalExitDeathTest, AssertionFromAStaticDestructorAfterQtsCleanUpIsReported)
{
    // Frame 0 must carry a function name, so symbols are still resolved this late, and the final
    // "Assertion failed: (" shows that the report ran to its end.
    const std::string re = std::string("\\[qt match 1\\]\n.*\n\nAborted! ") + c_dateTime +
                           "\nException \n>>>\nstatic destructor\n<<<\nESS::Assertion in thread .* @ "
                           ".*FatalExitTest.cpp:[0-9]+ in .*\n\\* Stack trace \\*\n0 Platform::GetStackTrace\\(.*\n1 "
                           ".*Assertion failed: \\(";
    EXPECT_DEATH(ExitWithAStaticThatAsserts(), re);
}

TEST_F(FatalExitDeathTest, EmptyTextHasNoFrame)
{
    EXPECT_DEATH(ESS::DoAssert(L"", ESS_HERE, true), "Aborted! .*\nException ESS::Assertion in thread ");
}

TEST_F(FatalExitDeathTest, EmptyReportIsWrittenAsNoDescription)
{
    auto fatal = []() {
        // The returned object holds the registration, so it must be kept in a variable: dropped at
        // once, the handle would be gone before the exit.
        auto h = Platform::SetExitHandle(&PrintStage);
        Platform::ExitWithMessage(L"", L"given", nullptr);
    };
    // The empty report already has its replacement text when stage 0 is told, hence
    // report-empty=0, while the message "given" reaches the handle by itself.
    EXPECT_DEATH(fatal(), "\\[handle stage 0 report-empty=0 message=given\\]\n\n\nAborted! .*\n<no description>\n");
}

TEST_F(FatalExitDeathTest, HandlesAreToldBeforeAndAfterTheReport)
{
    auto fatal = []() {
        auto first = Platform::SetExitHandle(&PrintStage);
        auto second = Platform::SetExitHandle([](const Platform::ExitInformation& i) {
            std::cerr << "[second " << i.stage << "]" << std::endl;
        });
        ESS_HALT("boom");
    };
    // Within each stage the handles are told in the order they were registered.
    EXPECT_DEATH(fatal(),
                 "\\[handle stage 0 report-empty=0 message=boom\\]\n\\[second 0\\]\n\n\nAborted! .*boom.*"
                 "\\[handle stage 1 report-empty=0 message=boom\\]\n\\[second 1\\]\nAssertion failed: ");
}

TEST_F(FatalExitDeathTest, ExitDuringTheLastNotificationIsRecursive)
{
    auto fatal = []() {
        // This handle fails whenever it is told of stage 1, so telling it again without a guard
        // would never end. The nested failure still gets its own full report before "Recursive
        // exit!".
        auto h = Platform::SetExitHandle([](const Platform::ExitInformation& i) {
            if (i.stage == 1)
                ESS_HALT("second failure");
        });
        ESS_HALT("first failure");
    };
    EXPECT_DEATH(fatal(), "first failure.*\n\nAborted! .*second failure.*\n\nRecursive exit!\n");
}

TEST_F(FatalExitDeathTest, ExitFromAFirstStageHandleStillEnds)
{
    auto fatal = []() {
        auto h = Platform::SetExitHandle([](const Platform::ExitInformation& i) {
            if (i.stage == 0)
                ESS_HALT("inside handle");
        });
        ESS_HALT("outer");
    };
    // The inner failure comes before the outer report is written, so the pattern asks for nothing
    // about "outer".
    EXPECT_DEATH(fatal(), "inside handle.*Recursive exit!");
}

// The same text is expected in two encodings: the report keeps one byte for each character (0x41E
// becomes 0x1E), the last line has the two UTF-8 bytes D0 9E. The "y" also ends the hexadecimal
// escapes, since it is not a hexadecimal digit.
TEST_F(FatalExitDeathTest, WideCharactersAreCutToEightBitsOnStderr)
{
    // U+041E is written as its low byte 0x1E; the final assertion line carries UTF-8.
    EXPECT_DEATH(ESS::DoAssert(L"x\u041Ey", ESS_HERE, false), "x\x1Ey.*Assertion failed: .*x\xD0\x9Ey");
}

TEST_F(FatalExitDeathTest, BoostAssertionIsFatalWithBoostsLocation)
{
    auto fatal = []() { BOOST_ASSERT(2 + 2 == 5); };
    EXPECT_DEATH(fatal(), ">>>\n2 \\+ 2 == 5\n<<<\n.* @ .*FatalExitTest.cpp:[0-9]+ in ");
}

TEST_F(FatalExitDeathTest, CallingAnEmptyBoostFunctionIsFatal)
{
    boost::function<void ()> empty;
    // Boost's usual answer is to throw boost::bad_function_call; here the process ends with that
    // name as the message, so a caller must test for an empty function instead of catching.
    EXPECT_DEATH(empty(), ">>>\nboost::bad_function_call\n<<<");
}

TEST(FatalExitTest, BoostMessageAssertionIsIgnored)
{
    bool reached = false;
    // Unlike BOOST_ASSERT, the form with a message lets execution go on, so it must not be relied
    // on to stop at a broken condition.
    BOOST_ASSERT_MSG(false, "ignored");
    reached = true;
    EXPECT_TRUE(reached);
}

TEST(FatalExitTest, NarrowCopyKeepsLowBytes)
{
    EXPECT_EQ(Platform::PlatformShared::ToString(L"abc"), "abc");
    EXPECT_EQ(Platform::PlatformShared::ToString(std::wstring(1, wchar_t(0x41E))), "\x1E");
}

TEST_F(FatalExitDeathTest, EmptyExitHandleIsFatal)
{
    // An empty function is refused when it is registered, not later when the handles are told;
    // "fn" is the text of the failed check.
    EXPECT_DEATH(Platform::SetExitHandle({}), "\n>>>\nfn\n<<<\n");
}

TEST(FatalExitTest, ReleasedHandleIsNotToldAnymore)
{
    int calls = 0;
    {
        // The inner scope ends the registration: the first notification makes calls 1, the second,
        // after the scope, leaves it at 1. Since this runs in the test process itself, a handle
        // that stayed registered would keep a reference to a dead local.
        auto h = Platform::SetExitHandle([&calls](const Platform::ExitInformation&) { ++calls; });
        Platform::NotifyExitHandles({0, L"r", L"m", nullptr});
    }
    Platform::NotifyExitHandles({1, L"r", L"m", nullptr});
    EXPECT_EQ(calls, 1);
}

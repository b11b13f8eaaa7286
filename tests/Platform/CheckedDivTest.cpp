/*
 * Checks that a division by zero becomes a C++ exception on threads that registered for it, and
 * ends the process with SIGFPE on others. Registration is counted per thread, through the install
 * and uninstall calls or an object that pairs them. Tests in which the process has to die run
 * their division in a child process.
 */
#include <csignal>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "Platform/CheckedDiv.h"
#include "Platform/OsTryCatch.h"
#include "Utils/UtilsTestHelpers.h"

namespace
{
    // The message of the DivByZero a division raises, or "<none>".
    std::wstring DivideAndCatch(int numerator, int denominator)
    {
        // The quotient is added when nothing is raised, so the caller also sees that a normal
        // division is right.
        try
        {
            const int q = Platform::CheckedDivide(numerator, denominator);
            return L"<none> " + std::to_wstring(q);
        }
        catch (const Utils::DivByZero& e)
        {
            return e.getTextMessage();
        }
    }

    // Death tests start from the default disposition, so the signal's own end is what they see.
    void DefaultFpe() { std::signal(SIGFPE, SIG_DFL); }
}

TEST(CheckedDivTest, RegisteredThreadCatchesEveryDivisionByZero)
{
    RaiiDivSignal registration;
    EXPECT_EQ(DivideAndCatch(7, 0), L"Platform::DivByZero");
    EXPECT_EQ(DivideAndCatch(8, 0), L"Platform::DivByZero");  // the handler stays armed
    EXPECT_EQ(DivideAndCatch(7, 2), L"<none> 3");
    // The same must hold for 64-bit operands.
    EXPECT_THROW(Platform::CheckedDivide(1LL << 40, 0LL), Utils::DivByZero);
}

TEST(CheckedDivTest, RegistrationsAreCountedPerThread)
{
    RaiiDivSignal::InstallCheckedDiv();
    RaiiDivSignal::InstallCheckedDiv();
    // Two registrations minus one leave one, so the division must still raise.
    RaiiDivSignal::UninstallCheckedDiv();
    EXPECT_EQ(DivideAndCatch(1, 0), L"Platform::DivByZero");

    // Another thread registers and unregisters only itself.
    std::wstring other;
    std::thread t([&other]() {
        RaiiDivSignal registration;
        other = DivideAndCatch(2, 0);
    });
    // The join comes first, as the other thread writes the text that is read next.
    t.join();
    EXPECT_EQ(other, L"Platform::DivByZero");
    // The other thread has dropped its own registration, and this one still counts.
    EXPECT_EQ(DivideAndCatch(3, 0), L"Platform::DivByZero");
    RaiiDivSignal::UninstallCheckedDiv();
}

TEST(CheckedDivTest, GuardedExecutionReceivesTheException)
{
    RaiiDivSignal registration;
    int runs = 0;
    // The count goes up before the division, so the numerator is 1 and the final check shows that
    // the body was not run again after the exception.
    auto body = Utils::MakeExecuter([&runs]() {
        ++runs;
        Platform::CheckedDivide(runs, 0);
    });
    // The exception does not leave the call: it comes back as an information object.
    std::unique_ptr<Utils::ExceptionInfo> info = Platform::OsTryCatch(body, Platform::OsTryCatchAlways);
    ASSERT_NE(info, nullptr);
    EXPECT_NE(info->ToString().find(L"Platform::DivByZero"), std::wstring::npos);
    EXPECT_EQ(runs, 1);
}

TEST(CheckedDivTest, HandleCheckedDivRunsTheExecutorOnce)
{
    int runs = 0;
    auto body = Utils::MakeExecuter([&runs]() { ++runs; });
    Platform::HandleCheckedDiv(body);
    EXPECT_EQ(runs, 1);
}

using CheckedDivDeathTest = ::testing::Test;

TEST_F(CheckedDivDeathTest, UnregisteringAThreadThatNeverRegisteredIsFatal)
{
    // The thread is looked up in the table of registrations, and a missing entry is a broken
    // contract.
    EXPECT_DEATH(RaiiDivSignal::UninstallCheckedDiv(), UtilsTest::AssertText("i != t.end()"));
}

TEST_F(CheckedDivDeathTest, AfterUnregisteringTheDivisionEndsTheProcess)
{
    // The default disposition is set before registering, so once the thread has unregistered
    // nothing but the signal's own end is left.
    auto run = []() {
        DefaultFpe();
        RaiiDivSignal::InstallCheckedDiv();
        RaiiDivSignal::UninstallCheckedDiv();
        Platform::CheckedDivide(1, 0);
    };
    EXPECT_EXIT(run(), ::testing::KilledBySignal(SIGFPE), "");
}

TEST_F(CheckedDivDeathTest, AThreadThatNeverRegisteredEndsTheProcess)
{
    auto run = []() {
        DefaultFpe();
        RaiiDivSignal registration;  // the handler is installed, for this thread only
        // The handler is installed for the process, but this thread has no registration of its
        // own, so its division is not turned into an exception. The signal ends the whole process,
        // and the join never returns.
        std::thread t([]() { Platform::CheckedDivide(1, 0); });
        t.join();
    };
    EXPECT_EXIT(run(), ::testing::KilledBySignal(SIGFPE), "");
}

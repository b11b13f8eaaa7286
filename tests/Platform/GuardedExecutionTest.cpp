/*
 * Checks how Platform::OsTryCatch turns an exception into an ExceptionInfo record, and when it
 * lets the exception through instead. Guard wraps a callable and runs it under one of two kinds:
 * OsTryCatchAlways, or OsTryCatchUnlessMaxDiag, which depends on process-wide flags. Most cases
 * set those flags through AllowMaxDiagnostic, while the system version case lets the real check
 * fill them in a fresh process. The death tests cover what ends the process: a thrown value that
 * is no exception object, HaltOnUnexpected, and an unlock that throws.
 */
#include <stdexcept>
#include <typeinfo>

#include <gtest/gtest.h>

#include "ESS/ErrorsSubsystem.h"
#include "Platform/MacImpl/PlatformNative.h"
#include "Platform/OsTryCatch.h"
#include "Platform/OsVersion.h"
#include "TestSupport/FreshProcess.h"
#include "TestSupport/TestData.h"
#include "Utils/AtomicInt.h"
#include "Utils/LockGuard.h"

namespace
{
    // Pins the once-only OS check so each case chooses whether kind-1 code is guarded.
    void AllowMaxDiagnostic(bool allow)
    {
        // These flags belong to the process and are not restored afterwards, so a test that
        // depends on them has to set them itself before its first Guard.
        Platform::g_osxDetected.AtomicStore(1);
        Platform::g_osxAllowMaxDiagnostic.AtomicStore(allow ? 1 : 0);
    }

    // A null result means that fn returned normally, and a record means that its exception was
    // caught. An unguarded exception leaves through Guard to the caller.
    template<class Fn>
    std::unique_ptr<Utils::ExceptionInfo> Guard(Fn fn, Platform::OsTryCatchType type)
    {
        auto exec = Utils::MakeExecuter(fn);
        return Platform::OsTryCatch(exec, type);
    }
}

TEST(GuardedExecutionTest, NormalReturnGivesNoRecord)
{
    AllowMaxDiagnostic(false);
    EXPECT_EQ(Guard([]() {}, Platform::OsTryCatchAlways), nullptr);
    EXPECT_EQ(Guard([]() {}, Platform::OsTryCatchUnlessMaxDiag), nullptr);
}

TEST(GuardedExecutionTest, EssExceptionBecomesItsFullReport)
{
    AllowMaxDiagnostic(false);
    auto info = Guard([]() { ESS_THROW(ESS::Exception, "bad"); }, Platform::OsTryCatchAlways);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->TypeName(), typeid(ESS::Exception).name());
    // Searching backwards from position 0 can match only at the start, so this is a prefix check;
    // the thread details after it vary from run to run.
    EXPECT_EQ(info->Info().rfind(L"Exception \n>>>\nbad\n<<<\nESS::Exception in thread ", 0), 0u);
}

TEST(GuardedExecutionTest, StdExceptionBecomesItsWhat)
{
    AllowMaxDiagnostic(false);
    auto info = Guard([]() { throw std::runtime_error("plain"); }, Platform::OsTryCatchAlways);
    ASSERT_NE(info, nullptr);
    // Unlike an ESS exception, a standard one gives its bare text, without the report's frame or
    // thread.
    EXPECT_EQ(info->Info(), L"plain");
    EXPECT_EQ(info->TypeName(), typeid(std::runtime_error).name());
}

TEST(GuardedExecutionTest, KindOneIsUnguardedWhenMaxDiagnosticsAreAllowed)
{
    AllowMaxDiagnostic(true);
    EXPECT_THROW(Guard([]() { throw std::runtime_error("x"); }, Platform::OsTryCatchUnlessMaxDiag),
                 std::runtime_error);
    EXPECT_NE(Guard([]() { throw std::runtime_error("x"); }, Platform::OsTryCatchAlways), nullptr);
    // Changing the flag between calls shows that it is read anew on each run, while
    // OsTryCatchAlways above caught the exception even with the flag set.
    AllowMaxDiagnostic(false);
    EXPECT_NE(Guard([]() { throw std::runtime_error("x"); }, Platform::OsTryCatchUnlessMaxDiag), nullptr);
}

using GuardedExecutionDeathTest = ::testing::Test;

// The once-only check reads the system version list: kind-1 code runs unguarded from minor version
// 9 on, the minor number alone deciding (so 11.4 stays guarded). Each version in a fresh process.
TEST_F(GuardedExecutionDeathTest, TheSystemVersionDecidesWhetherKindOneIsGuarded)
{
    struct Case
    {
        const char* fixture;
        unsigned minor;
        bool unguarded;
    };
    const Case cases[] = {
        {"mountainlion", 8, false},  // 10.8.5
        {"mavericks", 9, true},      // 10.9
        {"full", 15, true},          // 10.15.7
        {"platform", 4, false},      // 11.4
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.fixture);
        // The check's result stays for the life of the process, so a second version in the same
        // one would get the first one's answer. AllowMaxDiagnostic is left out on purpose, as it
        // would mark the check as done.
        BV_EXPECT_IN_FRESH_PROCESS([&](TestSupport::FreshChecks& checks) {
            // Has to come before the first Guard, which triggers the check and reads the version
            // from under this root.
            PlatformNative::SetSystemRootForTests(TestSupport::DataPath(std::string("osversion/") + c.fixture));
            bool escaped = false;
            try
            {
                Guard([]() { throw std::runtime_error("x"); }, Platform::OsTryCatchUnlessMaxDiag);
            }
            catch (const std::runtime_error&)
            {
                escaped = true;
            }
            checks.Equal(Platform::OsVersion().m_minor, c.minor, "minor version read");
            checks.Equal(escaped, c.unguarded, "kind 1 unguarded");
            checks.Expect(Guard([]() { throw std::runtime_error("x"); }, Platform::OsTryCatchAlways) != nullptr,
                          "kind 0 guarded");
        });
    }
}

TEST_F(GuardedExecutionDeathTest, NonExceptionValueTerminates)
{
    AllowMaxDiagnostic(false);
    // An int carries no text or exception type to record, so even the kind that always guards does
    // not turn it into a result.
    EXPECT_DEATH(Guard([]() { throw 5; }, Platform::OsTryCatchAlways), "");
}

TEST_F(GuardedExecutionDeathTest, HaltOnUnexpectedNamesTheRegionWhenGiven)
{
    const Utils::ExceptionInfo info("", L"what happened");
    // The pattern is a regular expression, so the brackets are escaped to match as plain
    // characters. In the second pattern the line break right after "exception" shows that the
    // location part is dropped whole.
    EXPECT_DEATH(ESS::HaltOnUnexpected(info, L"Region"),
                 ">>>\nHalt on unexpected exception at location Region\nException type \\[no type information\\] "
                 "info 'what happened'\n\n<<<");
    EXPECT_DEATH(ESS::HaltOnUnexpected(info, L""),
                 ">>>\nHalt on unexpected exception\nException type ");
}

TEST_F(GuardedExecutionDeathTest, LockGuardHaltsWhenUnlockThrows)
{
    struct BadLock
    {
        void lock() {}
        void unlock() { throw std::runtime_error("unlock failed"); }
    };
    // The guard is declared after the lock and so is destroyed first, calling unlock at the end of
    // the scope. The exception arises inside a destructor, where it cannot be passed on to the
    // caller, so the process halts and names the place.
    auto scope = []() {
        BadLock l;
        Utils::LockGuard g(l);
    };
    EXPECT_DEATH(scope(), "Halt on unexpected exception at location Utils::LockGuard\n.*unlock failed");
}

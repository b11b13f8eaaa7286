// Stack traces of exception reports as the configuration sets them up, and the configuration's
// watchdog. Each set-up lasts for the rest of its process, so each runs in a fresh one.

#include <string>

#include <gtest/gtest.h>

#include "AppUtils/AppLoadingLog.h"
#include "AppUtils/Base/AppConfigInstance.h"
#include "AppUtils/CfgRaiiWatchdog.h"
#include "AppUtils/ConfigTestHelpers.h"
#include "AppUtils/ErrHandlingSetup.h"
#include "BvLogV2/Log.h"
#include "BvLogV2/LogTestHelpers.h"
#include "BvMeta/SmartEnum.h"
#include "ESS/EssAssertElse.h"
#include "Platform/PlatformStackTrace.h"
#include "Platform/PlatformTime.h"
#include "TestSupport/FreshProcess.h"

namespace
{
    // An ordinary exception, to set against the one below that asks for no trace.
    ESS_TYPEDEF(PlainError);
    // The INoStackTrace base is what the controller goes by: the default mode leaves such an
    // exception without a trace, AlwaysOn does not.
    class QuietError : public ESS::Exception, public ESS::INoStackTrace
    {
    public:
        using ESS::Exception::Exception;
    };

    // What the installed controller records for an exception of type T raised here.
    template<class T>
    std::string TraceOf()
    {
        try
        {
            ESS_THROW(T, "x");
        }
        catch (const T& e)
        {
            return e.StackTrace();
        }
        // Not empty, so a check for an absent trace can't pass because nothing was raised.
        return "<not raised>";
    }

    // Asks the installed controller directly, without raising the assertion. The hook pointer
    // isn't checked, so set-up must have succeeded first.
    std::string AssertionTrace()
    {
        const ESS::Assertion assertion(L"x", ESS_HERE);
        return ESS::g_pExceptionStackTraceHook->GetStackTrace(assertion);
    }

    // Sets up from config.ini text; the text of what it raised, or "".
    std::string SetupFrom(AppUtilsTest::ConfigFile& file)
    {
        // Loading happens inside the guarded call, so an error in reading the configuration is
        // returned just like one from the set-up.
        const std::string error = AppUtilsTest::ErrorOf([&]() { AppUtils::SetupErrorHandling(file.Load()); });
        return error == "<none>" ? "" : error;
    }
}

TEST(ErrHandlingSetupDeathTest, DefaultsPerThreadControlWithTracesOn)
{
    BV_EXPECT_IN_FRESH_PROCESS([](TestSupport::FreshChecks& check) {
        AppUtilsTest::ConfigFile file("");
        check.Equal(SetupFrom(file), std::string(), "set up");
        check.Expect(Platform::g_pStackTraceHook != nullptr && Platform::g_pStackTraceHook->StackTraceEnabled(),
                     "traces enabled");
        check.Expect(!TraceOf<PlainError>().empty(), "an exception has a trace");
        check.Expect(TraceOf<QuietError>().empty(), "a no-trace exception has none");
        // The switch stays on for this thread, so the checks that expect a trace from an exception
        // come before it.
        ESS::SetThreadStackTraceDisabled(true);
        check.Expect(TraceOf<PlainError>().empty(), "none on a thread that switched traces off");
        check.Expect(!AssertionTrace().empty(), "an assertion has one all the same");
    });
}

TEST(ErrHandlingSetupDeathTest, ConfiguredModes)
{
    BV_EXPECT_IN_FRESH_PROCESS([](TestSupport::FreshChecks& check) {
        // The platform hook is still installed but reports itself disabled. AlwaysOff also
        // silences assertions, which the default mode lets through.
        AppUtilsTest::ConfigFile file("DisableStackTraces = 1\nThreadStackCaptureMode = AlwaysOff\n");
        check.Equal(SetupFrom(file), std::string(), "set up");
        check.Expect(!Platform::g_pStackTraceHook->StackTraceEnabled(), "traces disabled");
        check.Expect(TraceOf<PlainError>().empty() && AssertionTrace().empty(), "AlwaysOff");
    });
    BV_EXPECT_IN_FRESH_PROCESS([](TestSupport::FreshChecks& check) {
        AppUtilsTest::ConfigFile file("ThreadStackCaptureMode = AlwaysOn\n");
        check.Equal(SetupFrom(file), std::string(), "set up");
        check.Expect(!TraceOf<QuietError>().empty(), "AlwaysOn");
    });
    BV_EXPECT_IN_FRESH_PROCESS([](TestSupport::FreshChecks& check) {
        // Mode names are matched by case. The failure comes half way: the platform hook is already
        // installed when the mode is refused, and the controller is not yet.
        AppUtilsTest::ConfigFile file("ThreadStackCaptureMode = alwaysOn\n");
        const std::string error = SetupFrom(file);
        check.Expect(error.rfind("Enum (", 0) == 0 && error.find(") does not have value of alwaysOn") != std::string::npos,
                     "a mode in the wrong case: " + error);
        check.Expect(Platform::g_pStackTraceHook != nullptr, "the hook is in place");
        check.Expect(ESS::g_pExceptionStackTraceHook == nullptr, "the controller is not");
    });
    BV_EXPECT_IN_FRESH_PROCESS([](TestSupport::FreshChecks& check) {
        // This value is refused earlier than a bad mode, before even the platform hook is
        // installed.
        AppUtilsTest::ConfigFile file("DisableStackTraces = sometimes\n");
        check.Expect(SetupFrom(file).find("value 'sometimes'") != std::string::npos, "not a boolean word");
        check.Expect(Platform::g_pStackTraceHook == nullptr, "nothing installed");
    });
}

TEST(ErrHandlingSetupDeathTest, SymbolLoadingIsReportedOnce)
{
    BV_EXPECT_IN_FRESH_PROCESS([](TestSupport::FreshChecks& check) {
        AppUtilsTest::ConfigFile file("");
        SetupFrom(file);
        AppUtils::AppLoadingLog();
        // Capture begins after the set-up and the loading log call, so anything they write is not
        // counted.
        const auto records = BvLogTest::CaptureProcessLog();
        Platform::g_pStackTraceHook->StackTraceTime(12, "/symbols");
        // A different time and folder show that the second report is dropped whatever it says, not
        // merely as a repeat.
        Platform::g_pStackTraceHook->StackTraceTime(13, "/again");
        check.Equal(records->m_records.size(), std::size_t(1), "one record");
        // Guards the index: without a record there is no first element to read.
        if (records->m_records.size() == 1)
            check.Equal(records->m_records[0].m_text, std::wstring(L"PDB loaded in 12 ms at\n/symbols"), "text");
    });
}

TEST(ErrHandlingSetupDeathTest, OneControllerAtATime)
{
    {
        // The handle owns the installation, and leaving the scope removes the controller. This
        // test runs in the shared test process, so it has to leave the hook null for others.
        const auto handle = AppUtils::InstallStackTraceControllerForTest();
        EXPECT_NE(ESS::g_pExceptionStackTraceHook, nullptr);
        EXPECT_DEATH(AppUtils::InstallStackTraceControllerForTest(),
                     UtilsTest::AssertText("ESS::g_pExceptionStackTraceHook == nullptr"));
    }
    EXPECT_EQ(ESS::g_pExceptionStackTraceHook, nullptr);
    // The returned handle is a temporary that dies at the end of this statement. So a new
    // controller can be installed after the first has gone, and it is removed again before the
    // next check.
    EXPECT_NE(AppUtils::InstallStackTraceControllerForTest(), nullptr);
    EXPECT_EQ(ESS::g_pExceptionStackTraceHook, nullptr);
}

TEST(CfgRaiiWatchdogDeathTest, ArmedFromAKey)
{
    BV_EXPECT_IN_FRESH_PROCESS([](TestSupport::FreshChecks& check) {
        AppUtilsTest::ConfigFile file("LongStep = 100000000\nBad = soon\n");
        // The watchdog is given only a key name and takes its delay from this process-wide
        // configuration, which must therefore be set first.
        AppUtils::AppConfigInstanceSet(file.Params());
        check.Expect(AppUtils::CreateRaiiWatchdog("Absent") == nullptr, "no key, no watchdog");
        // A key that is present but holds no number raises, while an absent one quietly gives no
        // watchdog.
        check.Expect(AppUtilsTest::ErrorOf([]() { AppUtils::CreateRaiiWatchdog("Bad"); }).find("value 'soon'") !=
                         std::string::npos,
                     "not an int");
        // The delay is in milliseconds, about 27 hours here, so it can't run out during the test.
        auto watchdog = AppUtils::CreateRaiiWatchdog("LongStep");
        check.Expect(watchdog != nullptr, "armed");
        watchdog.reset();  // in time: nothing happens
    });
    // The block runs in the death test's child, so the configuration set there doesn't reach this
    // process. The endless loop keeps the watchdog in scope: destroying it would disarm it before
    // its 1 ms had passed.
    EXPECT_DEATH(
        {
            AppUtilsTest::ConfigFile file("ShortStep = 1\n");
            AppUtils::AppConfigInstanceSet(file.Params());
            const auto watchdog = AppUtils::CreateRaiiWatchdog("ShortStep");
            for (;;)
                Platform::ThreadSleep(1000);  // kept until it fires
        },
        UtilsTest::AssertText("RaiiWatchdog, delay 1 ms for parameter ShortStep"));
}

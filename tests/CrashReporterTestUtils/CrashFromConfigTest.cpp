// Crash on request: the requests it arms, those it leaves silently and those it refuses with an
// error; the warning, the cancelled crash, and a crash that happens when its delay has passed (a
// death-test child, the tick driven by the test).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <boost/filesystem/operations.hpp>

#include "AppUtils/ConfigTestHelpers.h"
#include "CrashReporter/CrHook.h"
#include "CrashReporterTestUtils/CrashFromConfig.h"
#include "TestSupport/ChildVisibleDir.h"
#include "Utils/FileUtils.h"
#include "TestSupport/RootLogCapture.h"
#include "Utils/UtilsTestHelpers.h"
#include "iCore/iCoreTestHelpers.h"

using CrashReporterTestUtils::CrashFromConfig;
using CrashReporterTestUtils::CrashType;
using CrashReporterTestUtils::ParseCrashRequest;

namespace
{
    // "armed <delay> <kind> '<selector>'", "none", or "refused: <reason>".
    std::string Outcome(const std::wstring& text)
    {
        try
        {
            const auto request = ParseCrashRequest(text);
            if (!request)
                return "none";
            return "armed " + std::to_string(request->m_delayMs) + " " + request->m_kind.ToString() + " '" +
                   request->m_selector + "'";
        }
        catch (const ESS::Exception& e)
        {
            return "refused: " + Utils::WstringToUtf8(e.getTextMessage());
        }
    }

    // config.ini with the request as DoCrashJSON (the value is the rest of the line).
    std::string ConfigText(const std::string& json) { return "DoCrashJSON = " + json + "\n"; }

    bool Crashed(int status) { return !(WIFEXITED(status) && WEXITSTATUS(status) == 0); }
}

TEST(CrashRequestTest, WhatIsArmedWhatIsLeftAndWhatIsRefused)
{
    const std::pair<const wchar_t*, std::string> cases[] = {
        {L"", "none"},
        {LR"({"time_ms": 5000, "crash_type": "Assert"})", "armed 5000 Assert ''"},
        {LR"({"time_ms": 1, "crash_type": "AV", "thread_name": "+u", "other": 7})", "armed 1 AV '+u'"},
        {LR"({"time_ms": 1296000000, "crash_type": "LogAlive", "thread_name": "iCore"})", "armed 1296000000 LogAlive 'iCore'"},
        {LR"({"crash_type": "Assert"})", "none"},
        {LR"({"time_ms": 5000})", "none"},
        {LR"({"time_ms": 5000, "crash_type": "assert"})", "none"},
        {LR"({"time_ms": 5000, "crash_type": "Nope"})", "none"},
        {L"not json", "refused: not JSON: not json"},
        {LR"({"time_ms": 0, "crash_type": "Assert"})", "refused: time_ms 0 is outside 1..1296000000"},
        {LR"({"time_ms": -5, "crash_type": "Assert"})", "refused: time_ms -5 is outside 1..1296000000"},
        {LR"({"time_ms": 1296000001, "crash_type": "Assert"})", "refused: time_ms 1296000001 is outside 1..1296000000"},
        // Cut to 32 bits this would be 1: the whole 64-bit value counts.
        {LR"({"time_ms": 4294967297, "crash_type": "Assert"})", "refused: time_ms 4294967297 is outside 1..1296000000"},
        {LR"({"time_ms": 5000, "crash_type": "Assert", "thread_name": "+\u0416"})",
         "refused: thread_name is not ASCII: +\xD0\x96"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(expected, Outcome(text)) << Utils::WstringToUtf8(text);
    // A delay that is not an integer raises the JSON node's conversion error.
    EXPECT_NE(std::string::npos, Outcome(LR"({"time_ms": 5.5, "crash_type": "Assert"})").find("refused: Could not convert"));
}

TEST(CrashFromConfigTest, AnArmedRequestIsLoggedAndCancelledWithItsObject)
{
    iCoreTest::FakeTick tick(300000);
    TestSupport::RootLogCapture capture;
    iCore::MsgThread thread("Bridge");
    for (const auto& [json, armed, record] :
         {std::make_tuple(std::string(R"({"time_ms": 5000, "crash_type": "Assert"})"), true,
                          std::string("R|Warning|DoCrashJSON setup. Going to crash in time")),
          std::make_tuple(std::string(R"({"time_ms": 0, "crash_type": "Assert"})"), false,
                          std::string("R|Error|DoCrashJSON is ignored: time_ms 0 is outside")),
          std::make_tuple(std::string(""), false, std::string())})
    {
        capture.Clear();
        AppUtilsTest::ConfigFile file(json.empty() ? "" : ConfigText(json));
        const AppUtils::AppConfig& config = file.Load();
        iCoreTest::OnThread(thread, [&]() {
            CrashFromConfig request(config);
            EXPECT_EQ(armed, request.Armed()) << json;
        });
        if (record.empty())
        {
            EXPECT_EQ(0u, capture.Count("DoCrashJSON")) << capture.All();
        }
        else
        {
            EXPECT_EQ(1u, capture.Count(record)) << capture.All();
        }
    }
    // The armed request went with its object: nothing happens when its time comes.
    tick.Advance(6000);
    EXPECT_TRUE(iCoreTest::TimerPass(thread));
    iCoreTest::Flush(thread);
}

namespace
{
    // A request armed on a message thread "Bridge"; the test's clock reaches its time.
    void CrashAfter(const std::string& json)
    {
        iCoreTest::FakeTick tick(300000);
        AppUtilsTest::ConfigFile file(ConfigText(json));
        const AppUtils::AppConfig& config = file.Load();
        iCore::MsgThread thread("Bridge");
        std::unique_ptr<CrashFromConfig> request;
        iCoreTest::OnThread(thread, [&]() { request = std::make_unique<CrashFromConfig>(config); });
        tick.Advance(999);
        iCoreTest::TimerPass(thread);
        iCoreTest::Flush(thread);
        std::cerr << "not yet" << std::endl;
        tick.Advance(1);
        iCoreTest::TimerPass(thread);
        for (int i = 0; i < 1000; ++i)  // the crash comes on the message thread
            iCoreTest::Flush(thread);
        std::exit(0);
    }
}

TEST(CrashFromConfigDeathTest, TheCrashHappensWhenTheDelayHasPassed)
{
    EXPECT_EXIT(CrashAfter(R"({"time_ms": 1000, "crash_type": "Assert"})"), Crashed,
                "not yet(.|\n)*Winter is coming(.|\n)*in thread Bridge");
    // A name that the fresh crasher does not know ends in its assertion instead.
    EXPECT_EXIT(CrashAfter(R"({"time_ms": 1000, "crash_type": "AV", "thread_name": "iCore"})"), Crashed,
                "not yet(.|\n)*" + UtilsTest::AssertText("i != m_threads.end()"));
}

// With the crash hook installed, the requested crash leaves a crash report.
TEST(CrashFromConfigDeathTest, ACrashOnRequestWritesACrashReport)
{
    const TestSupport::ChildVisibleDir dir("BV_TEST_CRASH_ON_REQUEST_DIR");
    const boost::filesystem::path folder = dir.Path() / "reports";
    EXPECT_EXIT(
        {
            CrashReporter::HookParams params;
            params.m_reportFolder = folder;
            params.m_mode = CrashReporter::WinHookMode::Internal;
            CrashReporter::InstallHook(params);
            CrashAfter(R"({"time_ms": 1000, "crash_type": "Assert", "thread_name": "+p"})");
        },
        Crashed, "Crash report written: " + UtilsTest::Literal(folder.string()) + "/crash-");

    std::vector<boost::filesystem::path> reports;
    boost::system::error_code ec;
    for (boost::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; ++it)
        reports.push_back(it->path());
    ASSERT_EQ(1u, reports.size());
    const std::string text = Utils::ReadWholeFile(reports[0]);
    EXPECT_NE(std::string::npos, text.find("Winter is coming")) << text;
    EXPECT_NE(std::string::npos, text.find("CrashInRawThread")) << text;  // the "+p" thread's name
}

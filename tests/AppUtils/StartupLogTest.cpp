// The loading log, loading stages and the start-up banner, as records of the process-wide log.

#include <cwchar>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppUtils/AppLoadingLog.h"
#include "AppUtils/ConfigTestHelpers.h"
#include "AppUtils/ImportantInfo.h"
#include "BvLogV2/Log.h"
#include "BvLogV2/LogTestHelpers.h"
#include "TestSupport/FreshProcess.h"

namespace
{
    // Copies the matching records in capture order, so callers may index the result: element 0 is
    // the earliest record with that tag.
    std::vector<BvLogV2::LogRecord> WithTag(const BvLogTest::CaptureFormatter& f, const std::string& tag)
    {
        std::vector<BvLogV2::LogRecord> res;
        for (const BvLogV2::LogRecord& r : f.m_records)
            if (r.m_tag == tag)
                res.push_back(r);
        return res;
    }
}

TEST(StartupLogTest, LoadingLogAndStages)
{
    BvLogV2::Log& log = AppUtils::AppLoadingLog();
    // Compares addresses, so this holds only when both calls return the same object.
    EXPECT_EQ(&log, &AppUtils::AppLoadingLog());
    EXPECT_EQ(log.FullName(), "R.Loading");

    const auto capture = BvLogTest::CaptureProcessLog();
    bool ran = false;
    AppUtils::LoadingStage("config", [&ran]() { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_THROW(AppUtils::LoadingStage("broken", []() { throw std::runtime_error("x"); }), std::runtime_error);

    const std::vector<BvLogV2::LogRecord> info = WithTag(*capture, "Info");
    // Two stages ran but one Info record is expected: the stage that throws leaves none, and its
    // exception reaches the caller. The assertion ends the test on a mismatch because info[0] is
    // read next.
    ASSERT_EQ(info.size(), 1u);
    EXPECT_EQ(info[0].m_path, "R.Loading");
    const std::wstring& text = info[0].m_text;
    // rfind with position 0 can match only at the start, which makes it a prefix test. The
    // measured time varies, so only the text around it is compared.
    EXPECT_EQ(text.rfind(L"state 'config' time ", 0), 0u);
    EXPECT_EQ(text.substr(text.size() - 3), L" ms");
}

TEST(StartupLogDeathTest, EmptyStagesAreFatal)
{
    EXPECT_DEATH(AppUtils::LoadingStage("", []() {}), UtilsTest::AssertText("!name.empty()"));
    // A default-constructed boost::function holds no target, whereas the empty lambda in the
    // previous case is a callable body.
    EXPECT_DEATH(AppUtils::LoadingStage("x", boost::function<void ()>()), UtilsTest::AssertText("f"));
}

TEST(StartupLogDeathTest, BannerTellsWhereAndWhatRuns)
{
    for (const bool debugMode : {false, true})
    {
        BV_EXPECT_IN_FRESH_PROCESS([debugMode](TestSupport::FreshChecks& check) {
            UtilsTest::TempDir dir;
            AppUtilsTest::RecordExecutable(dir.Path(), {"x"});
            // The marker file has no content; its presence is the one difference between the two
            // runs, and it must exist before the banner is logged.
            if (debugMode)
                AppUtilsTest::WriteFile(dir.Path() / "debug.mode", "");
            const auto capture = BvLogTest::CaptureProcessLog();
            AppUtils::LogImportantInfo();

            const std::vector<BvLogV2::LogRecord> banner = WithTag(*capture, "Important");
            const std::vector<BvLogV2::LogRecord> scope = WithTag(*capture, "LogTrace");
            check.Equal(banner.size(), std::size_t(1), "one banner");
            check.Equal(scope.size(), std::size_t(2), "scope records");
            // A failed check does not leave the lambda, so this return keeps the indexing below in
            // range.
            if (banner.size() != 1 || scope.size() != 2)
                return;
            check.Expect(scope[0].m_text.rfind(L"scope> @\"", 0) == 0, "scope> first");
            check.Expect(scope[1].m_text.rfind(L"scope< @\"", 0) == 0, "scope< last");
            check.Expect(scope[0].m_text.find(L"LogImportantInfo") != std::wstring::npos, "names the function");

            const std::wstring& text = banner[0].m_text;
            for (const wchar_t* part : {L"OS: MAC OS Version ", L"\nBuild Original: Brivalto Phone (Brand: Brivalto) ver. ",
                                        L"\nUTC offset ", L"\nPID: ", L"\nQt version: "})
                check.Expect(text.find(part) != std::wstring::npos, "has " + std::string(part, part + wcslen(part)));
            check.Expect(text.find(L"Binary: ") != std::wstring::npos, "executable information");
            // Comparing with debugMode tests both directions: the line must be there when it is
            // true and absent when it is false.
            check.Expect((text.find(L"debug mode is enabled!\n") != std::wstring::npos) == debugMode, "debug line");
            check.Expect(!text.empty() && text.back() == L'\n', "ends in a line feed");
        });
    }
}

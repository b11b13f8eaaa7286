// Trimming of record texts, switched on through the application configuration.

#include <string>

#include <gtest/gtest.h>

#include "AppUtils/Base/AppConfig.h"
#include "AppUtils/Base/AppConfigInstance.h"
#include "AppUtils/Base/HLLogLevel.h"
#include "BvLogV2/BvLogTagV2.h"
#include "LogTestHelpers.h"
#include "TestSupport/FreshProcess.h"
#include "Utils/StringHelpers.h"
#include "Utils/StringUtils.h"
#include "Utils/UtilsTestHelpers.h"

namespace
{
    // The text of the record a 60-character message gives.
    std::wstring Logged(BvLogTest::CaptureRoot& cap)
    {
        cap.Clear();
        cap.R().Add(*BvLogV2::g_info, std::string(60, 'x').c_str());
        return cap.formatter->m_records.empty() ? L"<none>" : cap.formatter->m_records.back().m_text;
    }

    // Installs a configuration holding just this one option. It is set for the whole process,
    // which is why the callers run in a process of their own; the file lies in the caller's folder
    // and goes with it.
    void ConfigureTrimming(const UtilsTest::TempDir& dir, const std::string& value)
    {
        const std::string path = (dir.Path() / "config.ini").string();
        Utils::StringToFile(path, "LogBvLogTrimm = " + value + "\n");
        AppUtils::AppConfigParams params;
        params.m_configFile = Utils::Utf8ToWstring(path);
        AppUtils::AppConfigInstanceSet(params);
    }
}

TEST(LogTrimmDeathTest, OnInRestrictedModeOnceTheConfigurationExists)
{
    // The first check needs a process in which no configuration has been set yet, so tests that
    // ran earlier must not share it.
    BV_EXPECT_IN_FRESH_PROCESS([](TestSupport::FreshChecks& check) {
        BvLogTest::CaptureRoot cap;
        const std::wstring whole(60, L'x');
        cap.root->SetTrimmMode(AppUtils::HLLogLevel::llRestricted);
        check.Equal(Logged(cap), whole, "no configuration yet: whole");

        UtilsTest::TempDir dir;
        ConfigureTrimming(dir, "10/5");
        // The mode is set a second time because the first call came before there was a
        // configuration to take the limits from.
        cap.root->SetTrimmMode(AppUtils::HLLogLevel::llRestricted);
        // "10/5" keeps 10 characters at the start and 5 at the end, so 60 - 10 - 5 = 45 are
        // reported as cut.
        check.Equal(Logged(cap), std::wstring(10, L'x') + L"\n<-Cut 45 symbols->\n" + std::wstring(5, L'x'), "trimmed");
        cap.root->SetTrimmMode(AppUtils::HLLogLevel::llNoLim);
        check.Equal(Logged(cap), whole, "llNoLim: whole");
        // Trimming is turned on again first; otherwise llNoLim would already have left it off and
        // the llDisabled check would prove nothing.
        cap.root->SetTrimmMode(AppUtils::HLLogLevel::llRestricted);
        cap.root->SetTrimmMode(AppUtils::HLLogLevel::llDisabled);
        check.Equal(Logged(cap), whole, "llDisabled: whole");
    });
}

TEST(LogTrimmDeathTest, AMalformedOptionRaisesAndLeavesTrimmingOff)
{
    BV_EXPECT_IN_FRESH_PROCESS([](TestSupport::FreshChecks& check) {
        BvLogTest::CaptureRoot cap;
        UtilsTest::TempDir dir;
        // The value lacks the slash and the second number that "10/5" has.
        ConfigureTrimming(dir, "10");
        bool raised = false;
        try
        {
            cap.root->SetTrimmMode(AppUtils::HLLogLevel::llRestricted);
        }
        catch (const ESS::Exception&)
        {
            raised = true;
        }
        check.Expect(raised, "raised");
        check.Equal(Logged(cap), std::wstring(60, L'x'), "whole");
    });
}

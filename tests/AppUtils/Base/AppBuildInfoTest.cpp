/*
 * Checks how a build record becomes version numbers, texts and a Jenkins link. A helper fills a
 * record with fixed values, and the tests vary the CI number and job name and compare what
 * AppBuildInfo derives from them. Version parsing is also tested alone, and one test uses the data
 * compiled into the program. A version that does not parse raises an exception from AppVersion but
 * ends the process from AppBuildInfo, so the latter needs a death test.
 */
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "AppUtils/Base/AppBuildInfo.h"
#include "AppUtils/Base/BuildInfo.h"
#include "AppUtils/ConfigTestHelpers.h"
#include "Utils/UtilsTestHelpers.h"

namespace
{
    AppUtils::BuildInfo Record(std::uint64_t ciNumber, const std::string& job)
    {
        AppUtils::BuildInfo r;
        r.m_fullProductName = "Brivalto for Mac";
        r.m_appName = "Brivalto Phone";
        r.m_userVersion = "24.3.0";
        r.m_brand = "Brivalto";
        r.m_ciJobName = job;
        r.m_buildHost = "mac-builder-7";
        r.m_commit = std::string(40, 'a');
        r.m_branch = "release/24.3.0";
        r.m_revision = 47527;
        r.m_ciBuildNumber = ciNumber;
        r.m_date = "Jul 15 2024";
        r.m_time = "21:32:43";
        return r;
    }
}

TEST(AppBuildInfoTest, DevelopmentVersionParts)
{
    struct Case { const char* text; std::uint64_t major, minor, patch, revision; };
    // Empty parts are dropped before the four are counted, so "1..2.3.4" still gives 1, 2, 3, 4.
    // "-1" wraps in the unsigned 64-bit revision to UINT64_MAX.
    const Case good[] = {{"24.3.0.47527", 24, 3, 0, 47527}, {"1..2.3.4", 1, 2, 3, 4}, {".1.2.3.4.", 1, 2, 3, 4},
                         {"1.2.3.-1", 1, 2, 3, UINT64_MAX}};
    for (const Case& c : good)
    {
        const AppUtils::AppVersion v(c.text);
        EXPECT_EQ(v.m_major, c.major) << c.text;
        EXPECT_EQ(v.m_minor, c.minor) << c.text;
        EXPECT_EQ(v.m_patch, c.patch) << c.text;
        EXPECT_EQ(v.m_revision, c.revision) << c.text;
    }
    for (const char* size : {"1.2.3", "1.2.3.4.5", ""})
        EXPECT_EQ(AppUtilsTest::ErrorOf([&]() { AppUtils::AppVersion v(size); }), "Bad parsed size!") << size;
    // rfind with position 0 matches only at the start, so the rest of the message is left open.
    EXPECT_EQ(AppUtilsTest::ErrorOf([]() { AppUtils::AppVersion v("1.2.x.4"); }).rfind("Can't cast '", 0), 0u);
}

TEST(AppBuildInfoTest, CiAndDeveloperBuilds)
{
    const AppUtils::AppBuildInfo ci(Record(527, "Mac/Brivalto-macos"));
    EXPECT_EQ(ci.UserVersion(), "24.3.0");
    EXPECT_EQ(ci.AppRevision(), "47527");
    EXPECT_EQ(ci.DevVersion(), "24.3.0.47527");
    EXPECT_EQ(ci.Version().m_revision, 47527u);
    EXPECT_EQ(ci.Timestamp(), "Jul 15 2024 21:32:43");
    EXPECT_TRUE(ci.IsCiBuild());
    EXPECT_EQ(ci.BuildEnv(), "CI:Mac/Brivalto-macos.527@mac-builder-7");
    EXPECT_EQ(ci.JenkinsUrl(), "http://jenkins.brivalto.internal/job/Mac/Brivalto-macos/527/");
    EXPECT_EQ(ci.GetFullBuildInfo(false),
              "Brivalto Phone (Brand: Brivalto) ver. 24.3.0.47527 (build Jul 15 2024 21:32:43 "
              "CI:Mac/Brivalto-macos.527@mac-builder-7; git release/24.3.0 " + std::string(40, 'a') + ")");
    // Without a translation function the tokens themselves stand for the names.
    EXPECT_EQ(ci.GetFullBuildInfo(true).rfind("<ProgramName> (Brand: <BrandName>) ver. 24.3.0.47527 (build ", 0), 0u);
    EXPECT_EQ(ci.AppName(), L"<ProgramName>");
    EXPECT_EQ(ci.FullAppName(), L"<ProgramName>");
    EXPECT_EQ(ci.AppBrand(), L"<BrandName>");
    EXPECT_EQ(ci.AppAlias(), L"<ProgramAlias>");

    // CI number 0 marks a developer build: the prefix becomes Dev, the number is dropped and there
    // is no link.
    const AppUtils::AppBuildInfo dev(Record(0, "local/BvHbVCh"));
    EXPECT_FALSE(dev.IsCiBuild());
    EXPECT_EQ(dev.BuildEnv(), "Dev:local/BvHbVCh@mac-builder-7");
    EXPECT_EQ(dev.JenkinsUrl(), "");

    // The number alone decides that this is a CI build; without a job name the link stays empty.
    const AppUtils::AppBuildInfo noJob(Record(527, ""));
    EXPECT_EQ(noJob.BuildEnv(), "CI:.527@mac-builder-7");
    EXPECT_EQ(noJob.JenkinsUrl(), "");
}

TEST(AppBuildInfoTest, ThisBuild)
{
    const AppUtils::AppBuildInfo build;
    EXPECT_EQ(build.DevVersion(), "24.3.0.47527");
    // Date and time change with the build, so only the length can be fixed.
    EXPECT_EQ(build.Timestamp().size(), std::string("Jul 15 2024 21:32:43").size());
    EXPECT_EQ(AppUtils::CompiledBuildInfo().m_commit.size(), 40u);
}

TEST(AppBuildInfoDeathTest, AVersionThatDoesNotParseIsFatal)
{
    AppUtils::BuildInfo bad = Record(0, "x");
    // The revision is appended first, giving 24.3.47527: three parts where four are needed.
    bad.m_userVersion = "24.3";
    EXPECT_DEATH(AppUtils::AppBuildInfo info(bad), "Can't parse app version '24\\.3\\.47527'; Exception \n>>>\nBad parsed size!");
}

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "ESS/ErrorsSubsystem.h"
#include "Platform/OsVersion.h"

namespace
{
    std::string Fixture(const std::string& name)
    {
        const char* root = std::getenv("BV_TEST_DATA");
        return std::string(root ? root : "tests/data") + "/osversion/" + name;
    }

    struct RootScope
    {
        explicit RootScope(const std::string& root) { PlatformNative::SetSystemRootForTests(root); }
        ~RootScope() { PlatformNative::SetSystemRootForTests("/"); }
    };
}

TEST(OsVersionTest, ReadsTheSystemListWhenThePlatformListIsMissing)
{
    RootScope root(Fixture("full"));
    EXPECT_EQ(PlatformNative::GetOSVersion(), L"10.15.7");
    EXPECT_EQ(PlatformNative::GetOSVersionBuild(), L"19H2");
}

TEST(OsVersionTest, ThePlatformListWins)
{
    RootScope root(Fixture("platform"));
    EXPECT_EQ(PlatformNative::GetOSVersion(), L"11.4");
    EXPECT_EQ(PlatformNative::GetOSVersionBuild(), L"20F71");
}

TEST(OsVersionTest, NoReadableListGivesTheFallback)
{
    RootScope root(Fixture("missing"));
    EXPECT_EQ(PlatformNative::GetOSVersion(), L"10.15.7");
    EXPECT_EQ(PlatformNative::GetOSVersionBuild(), L"19H2");
    RootScope nokey(Fixture("nokey"));
    EXPECT_EQ(PlatformNative::GetOSVersion(), L"10.15.7");
}

TEST(OsVersionTest, RecordTexts)
{
    const Platform::OsVersionReader r(L"10.15.7", L"19H2");
    EXPECT_EQ(r.m_kind, 1);
    EXPECT_EQ(r.m_major, 10u);
    EXPECT_EQ(r.m_minor, 15u);
    EXPECT_EQ(r.m_patch, 7u);
    EXPECT_EQ(r.m_description, L"MAC OS Version 10.15.7 (Build 19H2)");
    EXPECT_EQ(r.m_shortText, L"OS10.15.7 (19H2)");

    const Platform::OsVersionReader two(L"11.0", L"20A");
    EXPECT_EQ(two.m_patch, 0u);
    EXPECT_EQ(two.m_shortText, L"OS11.0 (20A)");

    const Platform::OsVersionReader odd(L"10.15.x.1", L"B");
    EXPECT_EQ(odd.m_patch, 0u);
    EXPECT_EQ(odd.m_shortText, L"OS10.15.x (B)");
}

TEST(OsVersionTest, UnreadableVersionsAreRefused)
{
    EXPECT_THROW(Platform::OsVersionReader(L"10..7", L"B"), ESS::Exception);
    EXPECT_THROW(Platform::OsVersionReader(L"10", L"B"), ESS::Exception);
    EXPECT_THROW(Platform::OsVersionReader(L"", L"B"), ESS::Exception);
}

TEST(OsVersionTest, ProcessRecordIsMacOs)
{
    const Platform::OsVersion v;
    EXPECT_TRUE(v.IsOSX());
    EXPECT_FALSE(v.IsOSLinux());
    EXPECT_GE(v.m_major, 10u);
    EXPECT_EQ(v.VersionString(), std::to_wstring(v.m_major) + L"." + std::to_wstring(v.m_minor));
}

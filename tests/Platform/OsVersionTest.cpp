/*
 * Checks how the macOS version is read from lists below a replaceable root directory, split into
 * numbers and texts by OsVersionReader, and kept once for the process by OsVersion. The processor
 * architecture is checked separately, from a table that answers the sysctl calls. Root and sysctl
 * answers are global, so scope objects reset them after use. Tests that depend on the first
 * reading in a process run their code in a child process.
 */
#include <cerrno>
#include <cstdlib>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "ESS/ErrorsSubsystem.h"
#include "Platform/MacImpl/PlatformNative.h"
#include "Platform/OsVersion.h"
#include "StandInTestHelpers.h"
#include "Utils/DelayInit.h"
#include "Utils/LexicalCast.h"

namespace
{
    std::string Fixture(const std::string& name) { return PlatformTest::DataPath("osversion/" + name); }

    // The destructor goes back to "/" whatever was set before, so after an inner scope ends an
    // outer one no longer has its root.
    struct RootScope
    {
        explicit RootScope(const std::string& root) { PlatformNative::SetSystemRootForTests(root); }
        ~RootScope() { PlatformNative::SetSystemRootForTests("/"); }
    };

    // A sysctl that answers from a table; names not in it fail with ENOENT.
    struct SysctlTable
    {
        // The table is copied into the function, which is called long after this constructor has
        // returned.
        explicit SysctlTable(std::map<std::string, int> values)
        {
            MacStandIn::SetSysctl([values](const std::string& name, int& value) {
                const auto it = values.find(name);
                if (it == values.end())
                    return ENOENT;
                // Values below -1000 stand for error codes: -1000 - EPERM comes back as EPERM.
                // Small negative numbers remain ordinary values.
                if (it->second < -1000)
                    return -it->second - 1000;  // an error other than ENOENT
                value = it->second;
                return 0;
            });
        }
        ~SysctlTable() { MacStandIn::SetSysctl({}); }
    };
}

TEST(OsVersionTest, ReadsTheSystemListWhenThePlatformListIsMissing)
{
    RootScope root(Fixture("full"));
    EXPECT_EQ(PlatformNative::GetOSVersion(), L"10.15.7");
    EXPECT_EQ(PlatformNative::GetOSVersionBuild(), L"19H2");
    EXPECT_EQ(PlatformNative::GetOSVersionString(), L"Version 10.15.7 (Build 19H2)");
}

TEST(OsVersionTest, ThePlatformListWins)
{
    RootScope root(Fixture("platform"));
    EXPECT_EQ(PlatformNative::GetOSVersion(), L"11.4");
    EXPECT_EQ(PlatformNative::GetOSVersionBuild(), L"20F71");
}

TEST(OsVersionTest, NoReadableListGivesTheFallback)
{
    // The fallback is the same version and build that the "full" fixture gives, so the reader must
    // succeed here too and not raise.
    RootScope root(Fixture("missing"));
    EXPECT_EQ(PlatformNative::GetOSVersion(), L"10.15.7");
    EXPECT_EQ(PlatformNative::GetOSVersionBuild(), L"19H2");
    const Platform::OsVersionReader reader;  // no fatal end
    EXPECT_EQ(reader.m_description, L"MAC OS Version 10.15.7 (Build 19H2)");
    // Replaces the root while the outer scope is still alive; this fixture ends in the fallback as
    // well.
    RootScope nokey(Fixture("nokey"));
    EXPECT_EQ(PlatformNative::GetOSVersion(), L"10.15.7");
}

TEST(OsVersionTest, RecordFromFixtureLists)
{
    {
        // The inner blocks end the root scope before the next fixture is set. "10.15" has no third
        // part, which leaves the patch number 0 and the texts without a third part.
        RootScope root(Fixture("twopart"));
        const Platform::OsVersionReader r;
        EXPECT_EQ(r.m_kind, 1);
        EXPECT_EQ(r.m_major, 10u);
        EXPECT_EQ(r.m_minor, 15u);
        EXPECT_EQ(r.m_patch, 0u);
        EXPECT_EQ(r.m_description, L"MAC OS Version 10.15 (Build 19H2)");
        EXPECT_EQ(r.m_shortText, L"OS10.15 (19H2)");
        EXPECT_EQ(r.m_build, L"19H2");
        EXPECT_EQ(r.m_further, 0);
        EXPECT_TRUE(r.m_flag);
        EXPECT_TRUE(r.m_empty1.empty() && r.m_empty2.empty());
    }
    {
        RootScope root(Fixture("platform"));
        const Platform::OsVersionReader r;
        EXPECT_EQ(r.m_description, L"MAC OS Version 11.4 (Build 20F71)");
        EXPECT_EQ(r.m_shortText, L"OS11.4 (20F71)");
    }
    // A version that is there but cannot be parsed raises from the reader; the fallback covers a
    // version that could not be read at all.
    RootScope root(Fixture("bad"));
    EXPECT_THROW(Platform::OsVersionReader(), BadLexicalCast);
}

TEST(OsVersionTest, RecordTexts)
{
    struct Case
    {
        const wchar_t* version;
        unsigned major, minor, patch;
        const wchar_t* shortText;
    };
    // The short text repeats the first three parts as written, while the numbers are parsed:
    // "10.15.x" gives patch 0 but still shows the x, and "11.0" gets no third part added.
    const Case cases[] = {
        {L"10.15.7", 10, 15, 7, L"OS10.15.7 (B)"},
        {L"11.0", 11, 0, 0, L"OS11.0 (B)"},
        {L"10.15.7.1", 10, 15, 7, L"OS10.15.7 (B)"},  // the fourth part is ignored
        {L"10.15.x", 10, 15, 0, L"OS10.15.x (B)"},    // a bad third part still shows
        {L"10.15.", 10, 15, 0, L"OS10.15. (B)"},
    };
    for (const Case& c : cases)
    {
        const Platform::OsVersionReader r(c.version, L"B");
        EXPECT_EQ(r.m_major, c.major);
        EXPECT_EQ(r.m_minor, c.minor);
        EXPECT_EQ(r.m_patch, c.patch);
        EXPECT_EQ(r.m_shortText, c.shortText);
        EXPECT_EQ(r.m_description, std::wstring(L"MAC OS Version ") + c.version + L" (Build B)");
    }
}

TEST(OsVersionTest, UnreadableVersionsAreRefused)
{
    // The first two parts must be numbers, unlike the third: "10..7" has an empty minor part.
    // Fewer than two parts is refused as well.
    EXPECT_THROW(Platform::OsVersionReader(L"10..7", L"B"), BadLexicalCast);
    EXPECT_THROW(Platform::OsVersionReader(L"x.1", L"B"), BadLexicalCast);
    EXPECT_THROW(Platform::OsVersionReader(L"10", L"B"), ESS::Exception);
    EXPECT_THROW(Platform::OsVersionReader(L"", L"B"), ESS::Exception);
}

TEST(OsVersionTest, ProcessRecordIsMacOs)
{
    const Platform::OsVersion v;
    EXPECT_TRUE(v.IsOSX());
    EXPECT_FALSE(v.IsOSLinux());
    EXPECT_FALSE(v.IsOSWin());
    EXPECT_FALSE(v.IsOSDellThin());
    // The record is shared by the process, so the exact version depends on where it was first
    // read; the test asks for no more than a lower bound.
    EXPECT_GE(v.m_major, 10u);
    EXPECT_EQ(v.VersionString(), std::to_wstring(v.m_major) + L"." + std::to_wstring(v.m_minor));
}

TEST(OsVersionDeathTest, AnUnreadableVersionIsRefusedOnceForTheProcess)
{
    // The record is made once per process, so the test needs one where it has not been made.
    // Googletest runs suites whose names end in DeathTest first, and the body runs in a child. The
    // result travels as the exit code, since failures noted in the child would not reach the
    // parent.
    EXPECT_EXIT(
        {
            PlatformNative::SetSystemRootForTests(Fixture("bad"));
            const Platform::OsVersion first;
            PlatformNative::SetSystemRootForTests(Fixture("platform"));  // not read again
            const Platform::OsVersion second;
            const bool ok = first.m_description == L"MAC OS Version 10.15.7 (Build 19H2)" &&
                            second.m_description == first.m_description && second.m_patch == 7;
            std::exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "OS version unreadable, using 10\\.15\\.7 \\(19H2\\)");
}

TEST(OsVersionDeathTest, TheStartUpKeepsOneRecord)
{
    // The start-up record is null until DoInit() has run, so the root must be set before that call
    // and the null check made before it too.
    EXPECT_EXIT(
        {
            PlatformNative::SetSystemRootForTests(Fixture("platform"));
            const bool before = Platform::OsVersion::StartupRecord() == nullptr;
            Utils::DelayInitHost::Inst().DoInit();
            const Platform::OsVersion* kept = Platform::OsVersion::StartupRecord();
            const bool ok = before && kept != nullptr && kept->m_shortText == L"OS11.4 (20F71)";
            std::exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(OsVersionTest, CpuArchitectureFromSysctl)
{
    using Platform::CpuArchitecture;
    // Flags combined with the basic type: 7 | abi64 is 0x01000007 and must give X64, while a bare
    // 7 needs the subtype to decide.
    const int abi64 = 0x01000000;
    const int abi64_32 = 0x02000000;
    struct Case
    {
        std::map<std::string, int> table;
        CpuArchitecture expected;
    };
    // The translation flag is decisive: 1 means Arm64 even though the type says X64, and an
    // unexpected value or an error other than ENOENT gives Undefined without falling back to the
    // type. If it is 0 or missing, the type counts. For 3 | (0x40 << 24) the top byte is masked
    // off, leaving subtype 3.
    const Case cases[] = {
        {{{"sysctl.proc_translated", 1}, {"hw.cputype", 7 | abi64}}, CpuArchitecture::Arm64},  // Rosetta
        {{{"sysctl.proc_translated", 2}}, CpuArchitecture::Undefined},
        {{{"sysctl.proc_translated", -1000 - EPERM}, {"hw.cputype", 7 | abi64}}, CpuArchitecture::Undefined},
        {{{"sysctl.proc_translated", 0}, {"hw.cputype", 12 | abi64}}, CpuArchitecture::Arm64},
        {{{"hw.cputype", 12 | abi64_32}}, CpuArchitecture::Arm64},
        {{{"hw.cputype", 12}}, CpuArchitecture::Arm},
        {{{"hw.cputype", 7 | abi64}}, CpuArchitecture::X64},
        {{{"hw.cputype", 7}, {"hw.cpusubtype", 8}}, CpuArchitecture::X64},
        {{{"hw.cputype", 7}, {"hw.cpusubtype", 3 | (0x40 << 24)}}, CpuArchitecture::X64},  // capability bits ignored
        {{{"hw.cputype", 7}, {"hw.cpusubtype", 4}}, CpuArchitecture::X86},
        {{{"hw.cputype", 7}}, CpuArchitecture::Undefined},
        {{{"hw.cputype", 18 | abi64}}, CpuArchitecture::Undefined},
        {{}, CpuArchitecture::Undefined},
    };
    PlatformTest::StandInScope standIn;
    for (std::size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
    {
        // A new table for each case, removed at the end of the round so that no name leaks into
        // the next one.
        SysctlTable table(cases[i].table);
        EXPECT_EQ(Platform::OsVersionReader::GetCpuArchitecture(), cases[i].expected) << "case " << i;
    }
}

TEST(OsVersionTest, CpuArchitectureOfThisBuild)
{
    PlatformTest::StandInScope standIn;
#if defined(__x86_64__)
    EXPECT_EQ(Platform::OsVersionReader::GetCpuArchitecture(), Platform::CpuArchitecture::X64);
#elif defined(__aarch64__)
    EXPECT_EQ(Platform::OsVersionReader::GetCpuArchitecture(), Platform::CpuArchitecture::Arm64);
#endif
    // The process record must carry the same architecture as a direct query; this is checked on
    // other processors too.
    EXPECT_EQ(Platform::OsVersion().m_cpu, Platform::OsVersionReader::GetCpuArchitecture());
}

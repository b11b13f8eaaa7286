#include <string>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include "Platform/SystemInfo.h"
#include "StandInTestHelpers.h"
#include "Utils/StringUtils.h"

TEST(SystemInfoTest, NamesComeFromTheSystem)
{
    PlatformTest::StandInScope standIn;
    char host[256] = {};
    ASSERT_EQ(gethostname(host, sizeof(host) - 1), 0);
    EXPECT_EQ(Platform::GetComputerName(), Utils::Utf8ToWstring(host));
    const passwd* pw = getpwuid(getuid());
    ASSERT_NE(pw, nullptr);
    EXPECT_EQ(Platform::GetComputerUserName(false), Utils::Utf8ToWstring(pw->pw_name));
    EXPECT_EQ(Platform::GetComputerUserName(true), Platform::GetComputerUserName(false));
}

TEST(SystemInfoTest, MissingNames)
{
    PlatformTest::StandInScope standIn;
    MacStandIn::SetComputerName(std::string());
    MacStandIn::SetConsoleUser(std::string());
    EXPECT_EQ(Platform::GetComputerName(), L"");
    EXPECT_EQ(Platform::GetComputerUserName(false), L"RIZade");

    MacStandIn::SetComputerName(std::string("m\xC3\xA4""c"));
    MacStandIn::SetConsoleUser(std::string("\xD0\xAF"));
    EXPECT_EQ(Platform::GetComputerName(), L"m\u00E4c");
    EXPECT_EQ(Platform::GetComputerUserName(false), L"\u042F");
}

TEST(SystemInfoTest, FixedAnswers)
{
    EXPECT_EQ(Platform::GetComputerDomain(), L"");
    EXPECT_EQ(Platform::GetLanguageSystem(), 1033);
    EXPECT_EQ(Platform::GetLanguageUser(), 1033);
    EXPECT_EQ(Platform::GetLocaleCountry(), L"ENU");
    EXPECT_EQ(Platform::GetOtherSystemInformation(), L"");
    EXPECT_FALSE(Platform::IsPrinterInstalled(L"Any"));
    EXPECT_TRUE(Platform::GetDrivesInfo(0xFFFFFFFF).empty());
    EXPECT_EQ(Platform::GetProcessMemStatus(), "");
}

TEST(SystemInfoTest, ThreadCountFollowsTheProcess)
{
    const std::uint32_t before = Platform::GetCurrentProcessThreadCount();
    EXPECT_GE(before, 1u);
    std::mutex m;
    std::condition_variable cv;
    bool started = false, release = false;
    std::thread t([&] {
        std::unique_lock<std::mutex> lock(m);
        started = true;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
    });
    {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return started; });
    }
    EXPECT_EQ(Platform::GetCurrentProcessThreadCount(), before + 1);
    {
        std::lock_guard<std::mutex> lock(m);
        release = true;
    }
    cv.notify_all();
    t.join();
}

TEST(SystemInfoTest, HardwareReportsFromTheSystemProfiler)
{
    PlatformTest::StandInScope standIn;
    MacStandIn::SetSystemProfiler(PlatformTest::DataPath("profiler/system_profiler"));
    const Platform::HardwareInfo info = Platform::GetHardwareInformation();
    EXPECT_EQ(info.m_hardware, L"Hardware Overview: -detailLevel mini\n  Model Name: Test Mac\n");
    EXPECT_EQ(info.m_displays.size(), 4096u);  // 10000 bytes cut to the first 4096
    EXPECT_EQ(info.m_displays.substr(0, 100), std::wstring(99, L'0') + L"\n");
    EXPECT_EQ(info.m_audio, L"Audio");  // up to the first zero byte
    EXPECT_TRUE(info.m_empty1.empty() && info.m_empty2.empty());
}

TEST(SystemInfoTest, NoSystemProfilerLeavesTheTextsEmpty)
{
    PlatformTest::StandInScope standIn;
    MacStandIn::SetSystemProfiler("bv-no-such-system-profiler");
    const Platform::HardwareInfo info = Platform::GetHardwareInformation();
    EXPECT_TRUE(info.m_hardware.empty());
    EXPECT_TRUE(info.m_displays.empty());
    EXPECT_TRUE(info.m_audio.empty());
}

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
    // One byte less than the zeroed buffer, so the name stays terminated even if it is cut.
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
    // An empty console user is replaced by a fixed name, while an empty computer name is returned
    // as it is.
    EXPECT_EQ(Platform::GetComputerUserName(false), L"RIZade");

    // The empty literal in the middle ends the hex escape; without it the "c" would count as a hex
    // digit of \xA4.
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

namespace
{
    // A thread that waits until the object is destroyed.
    class ParkedThread
    {
    public:
        ParkedThread()
            : m_thread([this] {
                  std::unique_lock<std::mutex> lock(m_mutex);
                  m_started = true;
                  m_cv.notify_all();
                  m_cv.wait(lock, [this] { return m_release; });
              })
        {
            // Waits until the thread has set m_started, so a count taken after construction
            // includes it. The wait releases the mutex, which the new thread needs to get that
            // far.
            std::unique_lock<std::mutex> lock(m_mutex);
            m_cv.wait(lock, [this] { return m_started; });
        }

        ~ParkedThread()
        {
            {
                // The inner block gives the mutex back before join: the thread has to take it
                // again to leave its wait, and joining while holding it would never end.
                std::lock_guard<std::mutex> lock(m_mutex);
                m_release = true;
            }
            m_cv.notify_all();
            m_thread.join();
        }

    private:
        std::mutex m_mutex;
        std::condition_variable m_cv;
        bool m_started = false;
        bool m_release = false;
        // Declared last so that the mutex, the condition variable and both flags are ready before
        // the thread starts using them.
        std::thread m_thread;
    };
}

TEST(SystemInfoTest, ThreadCountFollowsTheProcess)
{
    EXPECT_GE(Platform::GetCurrentProcessThreadCount(), 1u);
    // Counted with one extra thread running already, so helper threads that a sanitizer starts
    // with the first thread are in both counts.
    ParkedThread first;
    const std::uint32_t before = Platform::GetCurrentProcessThreadCount();
    {
        ParkedThread second;
        EXPECT_EQ(Platform::GetCurrentProcessThreadCount(), before + 1);
    }
    // The inner object has joined its thread by now, so the count must be back at the earlier
    // value.
    EXPECT_EQ(Platform::GetCurrentProcessThreadCount(), before);
}

TEST(SystemInfoTest, HardwareReportsFromTheSystemProfiler)
{
    PlatformTest::StandInScope standIn;
    MacStandIn::SetSystemProfiler(PlatformTest::DataPath("profiler/system_profiler"));
    const Platform::HardwareInfo info = Platform::GetHardwareInformation();
    EXPECT_EQ(info.m_hardware, L"Hardware Overview: -detailLevel mini\n  Model Name: Test Mac\n");
    // The limit applies to this text by itself: the audio text read below is still complete.
    EXPECT_EQ(info.m_displays.size(), 4096u);  // 10000 bytes cut to the first 4096
    EXPECT_EQ(info.m_displays.substr(0, 100), std::wstring(99, L'0') + L"\n");
    EXPECT_EQ(info.m_audio, L"Audio");  // up to the first zero byte
    EXPECT_TRUE(info.m_empty1.empty() && info.m_empty2.empty());
}

TEST(SystemInfoTest, NoSystemProfilerLeavesTheTextsEmpty)
{
    PlatformTest::StandInScope standIn;
    // A program that cannot be found gives empty texts and no failure for the caller to handle.
    MacStandIn::SetSystemProfiler("bv-no-such-system-profiler");
    const Platform::HardwareInfo info = Platform::GetHardwareInformation();
    EXPECT_TRUE(info.m_hardware.empty());
    EXPECT_TRUE(info.m_displays.empty());
    EXPECT_TRUE(info.m_audio.empty());
}

// Many threads logging at once through one root whose device logs itself.

#include <map>
#include <string>
#include <thread>
#include <vector>

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "BvLogV2/BvLogTagV2.h"
#include "BvLogV2/Log.h"
#include "LogTestHelpers.h"
#include "Platform/PlatformThread.h"
#include "Utils/ThreadNames.h"

namespace
{
    class TagThreaded : public BvLogV2::UserTag {};
    const TagThreaded g_threaded;  // named on first use, by whichever thread comes first
}

TEST(LogThreadsTest, EveryRecordArrivesOnceWhenADeviceLogsItself)
{
    const int c_threads = 8;
    const int c_records = 200;
    BvLogTest::CaptureRoot cap;
    BvLogV2::Log echo(cap.R(), "Echo");
    // Runs under the root's mutex, so the device's list needs no lock of its own.
    cap.device->m_onWrite = [&echo](const std::wstring& text) {
        if (text.find(L"[BvLog recursive call]") == std::wstring::npos && text.find(L"|Threaded|") != std::wstring::npos)
            echo.Add(*BvLogV2::g_info, L"echo {}", text);
    };

    std::vector<std::thread> threads;
    for (int t = 0; t < c_threads; ++t)
    {
        threads.emplace_back([&cap, t]() {
            BvLogV2::Log log(cap.R(), "T", true);
            for (int i = 0; i < c_records; ++i)
            {
                if (i % 2 == 0)
                    log.Add(g_threaded, "t{} #{}", t, i);
                else
                    log.Output(g_threaded) << "t" << t << " #" << i;
            }
        });
    }
    for (std::thread& th : threads)
        th.join();

    std::map<std::wstring, int> seen;
    for (const std::wstring& text : cap.device->m_texts)
        ++seen[text];
    int outer = 0;
    int inner = 0;
    for (const auto& e : seen)
    {
        EXPECT_EQ(e.second, 1) << std::string(e.first.begin(), e.first.end());
        if (e.first.rfind(L"R.Echo|Info|echo R.T-", 0) == 0)
            ++inner;
        else if (e.first.rfind(L"R.T-", 0) == 0 && e.first.find(L"|Threaded|t") != std::wstring::npos)
            ++outer;
    }
    EXPECT_EQ(outer, c_threads * c_records);
    EXPECT_EQ(inner, c_threads * c_records);
}

// A record carries its thread's name as registered when the record is made, and the local time
// of that moment, however many records the thread made before.
TEST(LogThreadsTest, RecordsTakeTheThreadNameAndTimeOfTheirMoment)
{
    BvLogTest::CaptureRoot cap;
    std::thread worker([&cap]() {
        BvLogV2::Log log(cap.R(), "W");
        Utils::ThreadNames& names = Utils::ThreadNames::Instance();
        const Platform::Thread::ThreadID id = Platform::GetCurrentThreadID();
        const auto before = boost::posix_time::microsec_clock::local_time();
        log.Add(*BvLogV2::g_info, "unnamed");
        names.Register(id, "LogWorker");
        log.Add(*BvLogV2::g_info, "named");
        log.Add(*BvLogV2::g_info, "still named");
        names.Unregister(id);
        log.Add(*BvLogV2::g_info, "unnamed again");
        const auto after = boost::posix_time::microsec_clock::local_time();
        for (const BvLogV2::LogRecord& r : cap.formatter->m_records)
        {
            if (r.m_path != "R.W" || r.m_tag != "Info")
                continue;  // the node's own texts
            EXPECT_LE(before, r.m_time);
            EXPECT_GE(after, r.m_time);
        }
    });
    worker.join();

    std::map<std::wstring, std::string> names;
    for (const BvLogV2::LogRecord& r : cap.formatter->m_records)
        names[r.m_text] = r.m_threadName;
    EXPECT_EQ(names[L"unnamed"], "");
    EXPECT_EQ(names[L"named"], "LogWorker");
    EXPECT_EQ(names[L"still named"], "LogWorker");
    EXPECT_EQ(names[L"unnamed again"], "");
}

namespace
{
    // Logs from its destructor: as a thread-local object made before the thread's first record,
    // it is destroyed after the log's own per-thread objects.
    struct LogsAtThreadExit
    {
        ~LogsAtThreadExit()
        {
            if (m_log != nullptr)
                m_log->Add(*BvLogV2::g_info, "thread ends {}", 1);
        }
        BvLogV2::Log* m_log = nullptr;
    };
}

TEST(LogThreadsTest, RecordsLoggedWhileAThreadEndsArriveWhole)
{
    BvLogTest::CaptureRoot cap;
    BvLogV2::Log log(cap.R(), "Exit");
    std::thread worker([&log]() {
        thread_local LogsAtThreadExit atExit;
        atExit.m_log = &log;
        log.Add(*BvLogV2::g_info, "thread runs {}", 1);
    });
    worker.join();

    std::vector<std::wstring> texts;
    for (const BvLogV2::LogRecord& r : cap.formatter->m_records)
        if (r.m_path == "R.Exit" && r.m_tag == "Info")
            texts.push_back(r.m_text);
    EXPECT_EQ(texts, (std::vector<std::wstring>{L"thread runs 1", L"thread ends 1"}));
}

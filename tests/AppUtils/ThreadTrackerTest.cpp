// Thread tracking: the tracker's one "startup" record, a line a thread's begin and end, the id
// list and its bound, lines queued while the log is busy; and the snapshot's summary. The tracker
// is process-wide and never goes, so its cases run in fresh processes; the events come from the
// notification's own tracker objects made on the test's threads.

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "AppUtils/ThreadTracker.h"
#include "AppUtils/ThreadsSnapshot.h"
#include "BvLogV2/LogInstance.h"
#include "BvLogV2/LogRoot.h"
#include "BvLogV2/LogTestHelpers.h"
#include "Platform/PlatformThread.h"
#include "TestSupport/FreshProcess.h"
#include "TestSupport/RootLogCapture.h"
#include "TestSupport/WaitHelpers.h"
#include "Utils/ThreadTracking.h"

using AppUtils::ThreadTracker;
using AppUtils::ThreadsSnapshot;

namespace
{
    // The texts of the Info records on "R.Threads" (not the node's own records).
    std::vector<std::string> ThreadLines(const BvLogTest::CaptureFormatter& capture)
    {
        std::vector<std::string> lines;
        // The text is narrowed one character at a time, which keeps it intact only for ASCII such
        // as these messages and ids.
        for (const BvLogV2::LogRecord& r : capture.m_records)
            if (r.m_path == "R.Threads" && r.m_tag == "Info")
                lines.push_back(r.m_tag + "|" + std::string(r.m_text.begin(), r.m_text.end()));
        return lines;
    }

    std::string IdText(void* id) { return Platform::Thread::ThreadIdToStr(id); }

    // A thread that reports its begin (its tracker object) at once and its end when released.
    class TrackedThread
    {
    public:
        // The thread starts inside the initializer list and uses both gates and m_id at once. The
        // constructor then waits for m_begun, so when it returns the begin event has been reported
        // and Id() is valid.
        TrackedThread()
            : m_thread([this]() {
                  auto tracker = std::make_unique<Utils::detail::ThreadTracker>();
                  // Stored before the gate opens, because the creating thread reads it as soon as
                  // its wait is over.
                  m_id = Platform::GetCurrentThreadID();
                  m_begun.Open();
                  m_release.Wait();
                  tracker.reset();
              })
        {
            m_begun.Wait();
        }

        // Destroying a std::thread that is still joinable terminates the process, so the thread is
        // released and joined first.
        ~TrackedThread() { End(); }

        // May be called more than once: a test can end the thread early and the destructor calls
        // this again, when joinable() is false and the join is skipped. After it returns, the end
        // event has been reported.
        void End()
        {
            m_release.Open();
            if (m_thread.joinable())
                m_thread.join();
        }

        void* Id() const { return m_id; }

    private:
        TestSupport::Gate m_begun;
        TestSupport::Gate m_release;
        void* m_id = nullptr;
        // Declared last so that the gates and m_id are initialized before the thread that uses
        // them starts.
        std::thread m_thread;
    };
}

TEST(ThreadTrackerDeathTest, StartupRecordThenOneLineABeginAndAnEnd)
{
    BV_EXPECT_IN_FRESH_PROCESS([](TestSupport::FreshChecks& check) {
        // The capture is installed before the first Instance() call; otherwise the "startup"
        // record would be written before anything collects it.
        const auto capture = BvLogTest::CaptureProcessLog();
        ThreadTracker& tracker = ThreadTracker::Instance();
        check.Expect(&ThreadTracker::Instance() == &tracker, "one tracker");
        check.Equal(ThreadLines(*capture), std::vector<std::string>{"Info|startup: no thread info"}, "startup");

        void* id = nullptr;
        {
            // The inner block makes the destructor join the thread before the list is checked for
            // being empty; the id is kept outside for the expected lines.
            TrackedThread thread;
            id = thread.Id();
            check.Equal(tracker.RunningThreads(), std::vector<void*>{id}, "running");
        }
        check.Expect(tracker.RunningThreads().empty(), "none running");
        check.Equal(ThreadLines(*capture),
                    std::vector<std::string>{"Info|startup: no thread info", "Info|begin id " + IdText(id),
                                             "Info|end id " + IdText(id)},
                    "lines");
    });
}

TEST(ThreadTrackerDeathTest, TwoBeginsOfOneThreadLeaveWithOneEnd)
{
    BV_EXPECT_IN_FRESH_PROCESS([](TestSupport::FreshChecks& check) {
        ThreadTracker& tracker = ThreadTracker::Instance();
        std::thread([&]() {
            auto first = std::make_unique<Utils::detail::ThreadTracker>();
            auto second = std::make_unique<Utils::detail::ThreadTracker>();
            check.Equal(tracker.RunningThreads().size(), std::size_t(2), "two entries");
            // Both objects reported the same thread id, so the list holds it twice, and one end
            // removes both entries. The second object is destroyed when the lambda returns and
            // then reports an end for an id no longer listed.
            first.reset();
            check.Expect(tracker.RunningThreads().empty(), "both removed");
        }).join();
        check.Expect(tracker.RunningThreads().empty(), "an end of an unknown id changes nothing");
    });
}

TEST(ThreadTrackerDeathTest, TheListKeepsTheFirst512)
{
    BV_EXPECT_IN_FRESH_PROCESS([](TestSupport::FreshChecks& check) {
        const auto capture = BvLogTest::CaptureProcessLog();
        ThreadTracker& tracker = ThreadTracker::Instance();
        // Held by pointer because each thread's lambda captures this, so the object must keep its
        // address while the vector grows.
        std::vector<std::unique_ptr<TrackedThread>> threads;
        std::vector<void*> ids;
        // One more than the bound of 512. All the threads stay alive until the clear below, so no
        // entry leaves the list early.
        for (int i = 0; i < 513; ++i)
        {
            threads.push_back(std::make_unique<TrackedThread>());
            ids.push_back(threads.back()->Id());
        }
        check.Equal(tracker.RunningThreads(), std::vector<void*>(ids.begin(), ids.begin() + 512), "first 512");
        // One startup line plus 513 begins gives 514: the thread that did not fit in the list
        // still gets its line.
        check.Equal(ThreadLines(*capture).size(), std::size_t(1 + 513), "a line each");
        threads.clear();
        check.Expect(tracker.RunningThreads().empty(), "all ended");
    });
}

TEST(ThreadTrackerDeathTest, ABusyLogQueuesTheLineForTheNextEvent)
{
    BV_EXPECT_IN_FRESH_PROCESS([](TestSupport::FreshChecks& check) {
        const auto capture = BvLogTest::CaptureProcessLog();
        // Created while the log is free, so the startup record is written directly and is the
        // single line counted below.
        ThreadTracker::Instance();
        Platform::Mutex& logMutex = BvLogV2::Instance().LogMutex();

        // Held by this thread while another one begins. The TrackedThread constructor waits for
        // that begin, so a tracker that blocked on the log mutex would hang the test here.
        logMutex.lock();
        TrackedThread thread;  // its begin finds the log busy
        logMutex.unlock();
        check.Equal(ThreadLines(*capture).size(), std::size_t(1), "queued, not written");

        // The end event finds the log free: it first writes the queued begin, marked "[blocked]",
        // and then its own line.
        thread.End();
        const std::string id = IdText(thread.Id());
        check.Equal(ThreadLines(*capture),
                    std::vector<std::string>{"Info|startup: no thread info", "Info|[blocked] begin id " + id,
                                             "Info|end id " + id},
                    "lines");
    });
}

TEST(ThreadsSnapshotTest, Summary)
{
    EXPECT_EQ(ThreadsSnapshot().Info(false), "no thread info");
    EXPECT_EQ(ThreadsSnapshot().Info(true), "no thread info");

    // An entry with an empty name counts as a system thread, so these three give user 2, system 1.
    const ThreadsSnapshot snapshot({{reinterpret_cast<void*>(17), "Bridge"},
                                    {reinterpret_cast<void*>(4242), ""},
                                    {reinterpret_cast<void*>(123456789), "NetThread"}});
    EXPECT_EQ(snapshot.Info(true), "Threads: user 2, system 1");
    // The full form lists unnamed ids on the system line and gives each named thread its own line.
    // The id 17 is padded to six characters, while the nine-digit id is printed whole.
    EXPECT_EQ(snapshot.Info(false),
              "Threads: user 2, system 1\n system: 4242\n    17: Bridge\n123456789: NetThread");
}

TEST(ThreadTrackerTest, EventsFromManyThreadsAtOnce)
{
    // This case shares its process with other tests, so the tracker may already exist; only begin
    // lines are counted, not the startup record.
    ThreadTracker& tracker = ThreadTracker::Instance();
    TestSupport::RootLogCapture log;
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([]() {
            for (int n = 0; n < 50; ++n)
                Utils::detail::ThreadTracker tracked;
        });
    for (std::thread& t : threads)
        t.join();
    {
        Utils::detail::ThreadTracker last;  // the log is free now: lines still queued come out
    }
    EXPECT_TRUE(tracker.RunningThreads().empty());
    // Eight threads with 50 begins each, plus the last one, make 401. Which of them met a busy log
    // depends on timing, so both forms are added up.
    EXPECT_EQ(log.Count("R.Threads|Info|begin id ") + log.Count("R.Threads|Info|[blocked] begin id "), 8u * 50u + 1u);
}

/*
 * Checks the log root: how records travel to its directions, how directions and level masks are
 * replaced, and what happens when a formatter, a device or a callback fails or logs in turn. A
 * record goes to the directions in order, through the formatter and then the device. What is
 * logged during a write is queued and follows once the current record has reached every direction.
 * Directions are changed through a callback whose result takes effect only if it returns. The
 * capturing device offers a hook inside its write, which the tests use to provoke the nested
 * cases.
 */
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "BvLogV2/BvLogTagV2.h"
#include "BvLogV2/Log.h"
#include "BvLogV2/LogDirections.h"
#include "BvLogV2/LogRoot.h"
#include "ESS/CppLocation.h"
#include "LogTestHelpers.h"

namespace
{
    using BvLogTest::CaptureDevice;
    using BvLogTest::CaptureFormatter;
    using BvLogV2::Log;
    using BvLogV2::LogDirections;

    // The leading space belongs to the marker, since the expected texts are built by plain
    // concatenation.
    const wchar_t* const c_marker = L" [BvLog recursive call]";

    bool HasMarker(const std::wstring& text) { return text.find(c_marker) != std::wstring::npos; }

    class LogRootTest : public ::testing::Test
    {
    protected:
        LogRootTest() : n(cap.R(), "N") {}
        // The node's last texts must not reach a callback that logs through it.
        ~LogRootTest() override { cap.device->m_onWrite = nullptr; }

        // Adds a direction and forgets every record so far.
        void AddDirection(const std::string& id, const boost::shared_ptr<BvLogV2::IFormatter>& f,
                          const boost::shared_ptr<BvLogV2::IOutputDevice>& d)
        {
            cap.root->ChangeDirections([&](LogDirections& dirs) { dirs.Add({id, f, d}); });
            cap.Clear();
        }

        // The order of these members matters: the node needs the root to be built and, being
        // declared later, is destroyed first, while the root still exists.
        BvLogTest::CaptureRoot cap;
        Log n;
        const BvLogV2::Tag& info = *BvLogV2::g_info;
    };

    // Throws from Format or Write while 'fail' is set.
    class FailingFormatter : public CaptureFormatter
    {
    public:
        std::wstring Format(const BvLogV2::LogRecord& r) const override
        {
            // Throwing before the base class is called means that the failing record is not
            // captured.
            if (fail)
                throw std::runtime_error("formatter failed");
            return CaptureFormatter::Format(r);
        }
        bool fail = false;
    };

    class FailingDevice : public CaptureDevice
    {
    public:
        void Write(const std::wstring& text) override
        {
            // The text is not stored when the write fails, so the captured list shows only writes
            // that succeeded.
            if (fail)
                throw std::runtime_error("device failed");
            CaptureDevice::Write(text);
        }
        bool fail = false;
    };

    // Runs fn on another thread and tells whether it finished within a few seconds.
    bool RunsOnOtherThread(const std::function<void ()>& fn)
    {
        // Waiting on a future gives a time limit. Joining straight away would hang the whole test
        // run if the thread were stuck on the root's mutex. An exception that leaves fn would end
        // the process, so fn must not throw.
        std::promise<void> done;
        std::future<void> f = done.get_future();
        std::thread t([&fn, &done]() {
            fn();
            done.set_value();
        });
        if (f.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
        {
            t.detach();  // blocked for good: the test has failed
            return false;
        }
        t.join();
        return true;
    }

    // A device whose set-up and tear-down wait for another thread that logs.
    class ThreadedDevice : public CaptureDevice
    {
    public:
        explicit ThreadedDevice(const Log& log) : m_log(log)
        {
            // The constructor does not return until the other thread has logged. If the root held
            // its mutex while the callback builds the device, that thread could not finish and the
            // flag would stay false.
            m_setUpDone = RunsOnOtherThread([this]() { m_log.Add(*BvLogV2::g_info, "device set-up"); });
        }
        ~ThreadedDevice() override
        {
            // The result is checked right here because after the destructor there is no object
            // left for the test to ask.
            const bool done = RunsOnOtherThread([this]() { m_log.Add(*BvLogV2::g_info, "device tear-down"); });
            EXPECT_TRUE(done);
        }
        bool m_setUpDone = false;

    private:
        // The device has its own handle, so it can still log while it is being torn down.
        Log m_log;
    };
}

TEST_F(LogRootTest, ARecordLoggedFromADeviceIsWrittenAfterTheOuterOne)
{
    auto second = boost::make_shared<CaptureDevice>();
    AddDirection("second", boost::make_shared<CaptureFormatter>(), second);
    // AddDirection clears only the fixture's own captures; the new device still holds the switch
    // record.
    second->m_texts.clear();
    // The hook runs inside the write. The nested record passes through it as well, and the marker
    // check stops it from logging without end.
    cap.device->m_onWrite = [this](const std::wstring& text) {
        if (!HasMarker(text))
            n.Add(info, "inner");
    };
    n.Add(info, "outer");
    // Both devices show the same order: the nested record, although logged during the first
    // device's write, does not overtake the outer one on the second.
    const std::vector<std::wstring> expected = {L"R.N|Info|outer", std::wstring(L"R.N|Info|inner") + c_marker};
    EXPECT_EQ(cap.device->m_texts, expected);
    EXPECT_EQ(second->m_texts, expected);

    n.Add(info, "next");  // nothing stays queued
    // Two texts from before, then "next" and the marked "inner" that its write triggers, make
    // four.
    EXPECT_EQ(second->m_texts.size(), 4u);
}

// The log's own record made inside a device's write (a file output's stop) follows the record under
// way unmarked, and such records are not counted among the recursive ones: 40 in one write are
// all written, in order, and the process lives.
TEST_F(LogRootTest, TheLogsOwnRecordFromADeviceFollowsUnmarked)
{
    int own = 0;
    cap.Clear();
    cap.device->m_onWrite = [&](const std::wstring& text) {
        // The hook reacts to the outer text only; the 40 records made here pass through it again
        // and must not create more.
        if (text != L"R.N|Info|outer")
            return;
        // 40 is deliberately above the limit of 32 for ordinary nested records, which would end
        // the process.
        for (int i = 0; i < 40; ++i)
            cap.root->RootPutOwnRecord(*BvLogV2::g_logError, L"stopped " + std::to_wstring(++own));
    };
    n.Add(info, "outer");
    ASSERT_EQ(cap.device->m_texts.size(), 41u);
    EXPECT_EQ(cap.device->m_texts[0], L"R.N|Info|outer");
    EXPECT_EQ(cap.device->m_texts[1], L"R|LogError|stopped 1");
    EXPECT_EQ(cap.device->m_texts[40], L"R|LogError|stopped 40");
    for (const std::wstring& text : cap.device->m_texts)
        EXPECT_FALSE(HasMarker(text)) << text;

    // Outside a write it is written at once.
    cap.device->m_onWrite = nullptr;
    cap.root->RootPutOwnRecord(*BvLogV2::g_logError, L"alone");
    EXPECT_EQ(cap.device->m_texts.back(), L"R|LogError|alone");
}

TEST_F(LogRootTest, AThrowingFormatterOrDeviceLeavesTheRootIdle)
{
    for (const bool inFormatter : {true, false})
    {
        SCOPED_TRACE(inFormatter ? "formatter" : "device");
        auto formatter = boost::make_shared<FailingFormatter>();
        auto device = boost::make_shared<FailingDevice>();
        AddDirection("failing", formatter, device);
        device->m_texts.clear();
        // The first direction queues a record from inside the write that then fails.
        cap.device->m_onWrite = [this](const std::wstring& text) {
            // Only the record "first" queues another one, so "second" adds nothing of its own.
            if (!HasMarker(text) && text.find(L"|first") != std::wstring::npos)
                n.Add(info, "queued");
        };
        (inFormatter ? formatter->fail : device->fail) = true;
        // The fixture's direction comes first, so it has written "first" and queued a record
        // before the second direction throws. The exception reaches the caller of Add.
        EXPECT_THROW(n.Add(info, "first"), std::runtime_error);
        formatter->fail = device->fail = false;

        // Were the root still marked as busy after the exception, this text would be queued and
        // marked. Instead it is written at once, and the record left in the queue follows it.
        n.Add(info, "second");  // written at once, then the queued record
        const std::vector<std::wstring> expected = {L"R.N|Info|first", L"R.N|Info|second",
                                                    std::wstring(L"R.N|Info|queued") + c_marker};
        EXPECT_EQ(cap.device->m_texts, expected);
        // The failing device lacks "first", which it never stored, but gets the two later texts.
        EXPECT_EQ(device->m_texts, (std::vector<std::wstring>{expected[1], expected[2]}));

        cap.device->m_onWrite = nullptr;
        // The direction must go before the next round adds another one with the same id, as a
        // duplicate id is fatal.
        cap.root->ChangeDirections([](LogDirections& d) { d.m_list.pop_back(); });
        cap.Clear();
    }
}

TEST_F(LogRootTest, NewDevicesGetTheHeaderThenTheSwitchRecord)
{
    auto formatter = boost::make_shared<CaptureFormatter>();
    formatter->m_header = L"time|data";
    auto device = boost::make_shared<CaptureDevice>();
    const std::wstring before = cap.root->DirectionsInfo();
    cap.root->ChangeDirections([&](LogDirections& d) { d.Add({"file", formatter, device}); });

    // The header comes before anything else, so the column names stand at the top of a new output.
    ASSERT_EQ(device->m_texts.size(), 2u);
    EXPECT_EQ(device->m_texts[0], L"time|data");
    const std::wstring after = cap.root->DirectionsInfo();
    EXPECT_EQ(after, before + L"\nid 'file'; formatter CaptureFormatter; device CaptureDevice");
    // The switch record goes to the new set of directions and holds both listings, the old one and
    // the new one.
    EXPECT_EQ(device->m_texts[1], L"R|LogInfo|Log directins switch\nbefore:\n" + before + L"\nafter:\n" + after);
    EXPECT_EQ(cap.device->m_texts.back(), device->m_texts[1]);  // the old device got no header
    EXPECT_EQ(cap.formatter->m_records.back().m_level, 6);

    // A device moved to a new id is not new: no header.
    device->m_texts.clear();
    // Whether a device is new depends on the device object and not on the id of its direction, so
    // renaming writes the switch record alone.
    cap.root->ChangeDirections([](LogDirections& d) { d.m_list.back().m_id = "renamed"; });
    ASSERT_EQ(device->m_texts.size(), 1u);
    EXPECT_EQ(device->m_texts[0].rfind(L"R|LogInfo|Log directins switch", 0), 0u);
}

TEST_F(LogRootTest, AThrowingCallbackChangesNothing)
{
    const std::wstring before = cap.root->DirectionsInfo();
    // The direction is already added when the callback throws, which shows that the callback works
    // on a list that is dropped on failure.
    EXPECT_THROW(cap.root->ChangeDirections([](LogDirections& d) {
        d.Add({"x", boost::make_shared<CaptureFormatter>(), boost::make_shared<CaptureDevice>()});
        throw std::runtime_error("no");
    }),
                 std::runtime_error);
    EXPECT_EQ(cap.root->DirectionsInfo(), before);
    // Logging from another thread would block if the failed change had left the root's mutex
    // locked.
    EXPECT_TRUE(RunsOnOtherThread([this]() { n.Add(info, "still works"); }));
    EXPECT_EQ(cap.device->m_texts.back(), L"R.N|Info|still works");
}

TEST_F(LogRootTest, DevicesAreMadeAndDroppedOutsideTheRootsMutex)
{
    boost::shared_ptr<ThreadedDevice> made;
    cap.root->ChangeDirections([&](LogDirections& d) {
        made = boost::make_shared<ThreadedDevice>(n);
        d.Add({"threaded", boost::make_shared<CaptureFormatter>(), made});
    });
    EXPECT_TRUE(made->m_setUpDone);
    // Giving up the test's reference leaves the direction list with the last one, so removing the
    // direction below is what destroys the device.
    made.reset();
    cap.root->ChangeDirections([](LogDirections& d) { d.m_list.pop_back(); });  // tears the device down

    // The switch records of both changes are captured too, so only Info texts of this node are
    // kept for the comparison.
    std::vector<std::wstring> ours;
    for (const std::wstring& t : cap.device->m_texts)
        if (t.rfind(L"R.N|Info|", 0) == 0)
            ours.push_back(t);
    EXPECT_EQ(ours, (std::vector<std::wstring>{L"R.N|Info|device set-up", L"R.N|Info|device tear-down"}));
}

TEST_F(LogRootTest, LevelOptions)
{
    Log c(n, "C");
    // The second part has no equals sign, so the whole text is refused: the valid R=1 is not
    // applied either, as the node's level 32 below shows.
    EXPECT_FALSE(cap.root->SetLogLevels("R=1; X"));
    ASSERT_FALSE(cap.formatter->m_records.empty());
    const BvLogV2::LogRecord& failure = cap.formatter->m_records.back();
    EXPECT_EQ(failure.m_path, "R");
    EXPECT_EQ(failure.m_tag, "LogError");
    EXPECT_EQ(failure.m_text.rfind(L"Failed to set log level options 'R=1; X'; exception:\n", 0), 0u) << failure.m_text;
    EXPECT_NE(failure.m_text.find(L"Can't find '=' in X"), std::wstring::npos);
    EXPECT_TRUE(c.Active(32));

    cap.Clear();
    // The bare 1 for R comes out as Error], levels 1 and 2, while 7] gives levels 1 to 7. R.N.C
    // has no entry and takes the mask of R.N, not that of R.
    EXPECT_TRUE(cap.root->SetLogLevels("R=1; R.N = 7]"));
    EXPECT_EQ(cap.Texts(), std::vector<std::wstring>{L"R|LogInfo|New log levels set:\nR = Error]\nR.N = Info]"});
    EXPECT_TRUE(cap.R().Active(2));
    EXPECT_FALSE(cap.R().Active(3));
    EXPECT_TRUE(c.Active(7));
    EXPECT_FALSE(c.Active(8));

    // The root's own records have no level check.
    cap.root->RootPutRecord(*BvLogV2::g_logTrace, L"always");
    EXPECT_EQ(cap.Texts().back(), L"R|LogTrace|always");
}

TEST_F(LogRootTest, AMaskThatFailsToApplyDoesNotStay)
{
    Log c(n, "C");
    ASSERT_TRUE(cap.root->SetLogLevels("R=1; R.N = 7]"));
    // The lookup is a valid function that throws when it is asked for a path, so the failure comes
    // while the mask is being applied to the nodes.
    EXPECT_THROW(cap.root->SetLevelMask([](const BvLogV2::Path&) -> boost::optional<unsigned int> {
                     throw std::runtime_error("cannot apply");
                 }),
                 std::runtime_error);
    EXPECT_TRUE(c.Active(7));  // the previous mask applies again, to old and new nodes
    EXPECT_FALSE(c.Active(8));
    // A node made after the failure asks the stored lookup anew, so it shows that the lookup
    // itself went back and not just the masks of existing nodes.
    Log d(n, "D");
    EXPECT_TRUE(d.Active(7));
    EXPECT_FALSE(d.Active(8));
}

TEST_F(LogRootTest, TraceOnceRegistry)
{
    const ESS::CppLocation here{"dir/file.cpp", "void f()", 12};
    EXPECT_TRUE(cap.root->CheckTraceOnce(here, n));
    EXPECT_FALSE(cap.root->CheckTraceOnce(here, n));
    EXPECT_TRUE(cap.root->CheckTraceOnce(ESS::CppLocation{"dir/file.cpp", "void f()", 13}, n));
    EXPECT_EQ(cap.root->TraceOnceInfo(), L"dir/file.cpp:12 in void f() = 2\ndir/file.cpp:13 in void f() = 1");

    cap.Clear();
    // A location without a file cannot serve as a key. Both calls return false, and the error is
    // recorded for the first one only.
    const ESS::CppLocation none{};
    EXPECT_FALSE(cap.root->CheckTraceOnce(none, n));
    EXPECT_FALSE(cap.root->CheckTraceOnce(none, n));
    EXPECT_EQ(cap.Texts(), std::vector<std::wstring>{L"R|LogError|Empty location for 'trace once', stack:\n"});
}

TEST_F(LogRootTest, FullInfo)
{
    // A device with an info text has it added in quotes after its name in the listing.
    cap.device->m_info = L"dev";
    EXPECT_TRUE(cap.root->CheckTraceOnce(ESS::CppLocation{"a", "f", 1}, n));
    EXPECT_EQ(cap.root->FullInfo(), L"* Directions *\n"
                                    L"id 'cap'; formatter CaptureFormatter; device CaptureDevice 'dev'\n"
                                    L"* TraceOnce *\n"
                                    L"a:1 in f = 1\n"
                                    L"* Nodes *\n"
                                    L"R                    = 32]\n"
                                    L"R.N                  = 32]\n");
}

TEST(LogRootEndTest, TheRootNodesLastTextReachesTheDirections)
{
    BvLogTest::CaptureRoot cap;
    // The device outlives the root because the fixture object shares it. Its last text shows that
    // the root node is destroyed before the directions are released.
    cap.root.reset();
    EXPECT_EQ(cap.device->m_texts.back(), L"R|LogInfo|dtor");
}

using LogRootDeathTest = LogRootTest;

TEST_F(LogRootDeathTest, BadDirectionsAreFatal)
{
    auto f = boost::make_shared<CaptureFormatter>();
    auto d = boost::make_shared<CaptureDevice>();
    EXPECT_DEATH(cap.root->ChangeDirections([&](LogDirections& dirs) { dirs.Add({"cap", f, d}); }),
                 "Dublicate direction: cap");
    EXPECT_DEATH(cap.root->ChangeDirections([&](LogDirections& dirs) { dirs.Add({"", f, d}); }), "dir.Valid\\(\\)");
    // Writing to the list directly goes round the checks in Add, so ChangeDirections has to check
    // the directions itself after the callback.
    EXPECT_DEATH(cap.root->ChangeDirections([&](LogDirections& dirs) { dirs.m_list.push_back({"x", f, nullptr}); }),
                 "dir.Valid\\(\\)");
    // An empty function is refused up front, before there is anything to call.
    EXPECT_DEATH(cap.root->ChangeDirections(BvLogV2::LogRoot::DirectionsFn()), "fn");
}

TEST_F(LogRootDeathTest, MoreThan32QueuedRecordsEndTheProcess)
{
    // The count includes the outer record: write 1 is "start", and writes 2 to 34 are the 33
    // queued ones.
    int writes = 0;
    cap.device->m_onWrite = [&](const std::wstring&) {
        ++writes;
        if (writes == 34)
            std::fprintf(stderr, "reached 34\n");
        // If the limit were missing, each write would queue another for ever. Leaving here with
        // other output makes the test fail instead of hang, because the expected assertion text is
        // then absent.
        if (writes > 34)
        {
            std::fprintf(stderr, "too far\n");
            std::_Exit(3);
        }
        n.Add(info, "again");
    };
    // The outer record and 33 queued ones are written; the 33rd queued one ends the process.
    EXPECT_DEATH(n.Add(info, "start"), "reached 34.*maxCounter > 0");
}

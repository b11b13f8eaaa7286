// The entry-point adapter against the emulated host, in process: both table flavours, the channel
// name fields, the write's user data, the one-adapter rule, events after the adapter is gone, and
// the wall that keeps a callback's exception from the host.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <thread>

#include "Host.h"
#include "ESS/ErrorsSubsystem.h"
#include "TestSupport/RootLogCapture.h"
#include "TestSupport/WaitHelpers.h"
#include "VdiCommon/WtsEntryAdapter.h"

using VdiCommon::WtsEntryAdapter;

namespace
{
    // The plain table comes without an init handle; a test built on this entry gets its handle
    // from what InitChannel returns.
    VdiCommon::WtsEntry PlainEntry(HostEmu::Host& host)
    {
        return VdiCommon::WtsChannelEntry{*host.PlainTable()};
    }

    // The extended flavour pairs the table with the init handle the host gives at entry, so the
    // handle is known before InitChannel is called.
    VdiCommon::WtsEntry ExEntry(HostEmu::Host& host)
    {
        return VdiCommon::WtsChannelEntryEx{*host.ExTable(), host.EntryInitHandle()};
    }

    // Ignores its events; for tests that look only at return codes, handles, counters or the log.
    const WtsEntryAdapter::ConnectionEventFn c_noConnectionEvents = [](void*, std::uint32_t, void*, std::uint32_t) {};

    TEST(WtsEntryAdapterTest, PlainTableTheHostFillsTheInitHandle)
    {
        HostEmu::Host& host = HostEmu::Host::Create({});
        // The capture is in place before the adapter is made, so a line logged by its constructor
        // is counted as well as one logged by InitChannel.
        TestSupport::RootLogCapture log;
        WtsEntryAdapter adapter(PlainEntry(host));

        const auto [rc, initHandle] = adapter.InitChannel("BvHbVCh", c_noConnectionEvents);

        EXPECT_EQ(0u, rc);
        EXPECT_NE(nullptr, initHandle);
        EXPECT_FALSE(adapter.IsExtended());
        EXPECT_EQ(1u, host.Counter("init_calls"));
        EXPECT_EQ(0u, host.Counter("init_bad_args"));
        // The first number is the adapter's own table size, the second the host's. The extended
        // test sets cbSize to 44 and gets '40' vs '44'.
        EXPECT_EQ(1u, log.Count("R.WtsAdapter|Info|PCHANNEL_ENTRY_POINTS sz '40' vs '40' passed"));
    }

    TEST(WtsEntryAdapterTest, ExtendedTableKeepsTheEntrysInitHandle)
    {
        HostEmu::HostConfig config;
        // A host table larger than the 40 bytes the adapter knows must still pass the size check;
        // only the second number in the log line changes.
        config.cbSize = 44;
        HostEmu::Host& host = HostEmu::Host::Create(config);
        TestSupport::RootLogCapture log;
        WtsEntryAdapter adapter(ExEntry(host));

        const auto [rc, initHandle] = adapter.InitChannel("BvHbVCh", c_noConnectionEvents);

        EXPECT_EQ(0u, rc);
        // With the extended table InitChannel must not come back with a new handle: the result is
        // the one given at entry, and the host counts no mismatch in what it was handed.
        EXPECT_EQ(host.EntryInitHandle(), initHandle);
        EXPECT_EQ(0u, host.Counter("init_handle_mismatch"));
        EXPECT_EQ(1u, log.Count("PCHANNEL_ENTRY_POINTS_EX sz '40' vs '44' passed"));
    }

    TEST(WtsEntryAdapterTest, HostCodesComeBackUnchanged)
    {
        HostEmu::HostConfig config;
        // Three different nonzero codes, so a code swapped between calls or replaced by a general
        // failure shows up at once.
        config.initRc = 5;
        config.openRc = 6;
        config.writeRc = 7;
        HostEmu::Host& host = HostEmu::Host::Create(config);
        WtsEntryAdapter adapter(PlainEntry(host));
        char byte = 1;

        EXPECT_EQ(5u, adapter.InitChannel("BvHbVCh", c_noConnectionEvents).first);
        // The init before this returned 5, so there is no handle to use. The adapter does not stop
        // there: the open and the write still reach the host, and its 6 and 7 come back.
        EXPECT_EQ(6u, adapter.OpenChannel(nullptr, "BvHbVCh", {}).first);
        EXPECT_EQ(7u, adapter.WriteToChannel(nullptr, 0, &byte, 1));
    }

    // An 8-character name fills the field with no terminating zero; the host reads 8 bytes.
    TEST(WtsEntryAdapterTest, EightCharacterNameFillsTheField)
    {
        HostEmu::Host& host = HostEmu::Host::Create({});
        WtsEntryAdapter adapter(PlainEntry(host));

        const void* initHandle = adapter.InitChannel("ABCDEFGH", c_noConnectionEvents).second;
        // The handle was stored as a pointer to const, while OpenChannel takes it without const,
        // hence the cast.
        adapter.OpenChannel(const_cast<void*>(initHandle), "ABCDEFGH", {});

        // 13 is the length of "init_channel=", so this takes the 8 characters right after it. A
        // ninth would go unnoticed here; the newline in the next check rules that out for the
        // open.
        EXPECT_EQ("ABCDEFGH", host.Report().substr(host.Report().find("init_channel=") + 13, 8));
        EXPECT_NE(std::string::npos, host.Report().find("open_channel=ABCDEFGH\n"));
    }

    TEST(WtsEntryAdapterDeathTest, NineCharacterNameIsFatal)
    {
        // The host and the adapter are made inside the statement, so they live only in the child
        // process that dies. The pattern is a regular expression, which is why the parentheses of
        // the failed check are escaped. Nine characters against a field of eight break it.
        EXPECT_DEATH(
            {
                HostEmu::Host& host = HostEmu::Host::Create({});
                WtsEntryAdapter adapter(PlainEntry(host));
                adapter.InitChannel("ABCDEFGHI", c_noConnectionEvents);
            },
            "TArrSize >= src.size\\(\\)");
    }

    // A second entry in one process: refused with the rule's text, the first adapter unharmed.
    TEST(WtsEntryAdapterTest, SecondAdapterIsRefused)
    {
        HostEmu::Host& host = HostEmu::Host::Create({});
        WtsEntryAdapter first(PlainEntry(host));
        try
        {
            // The constructor throws, so no second object comes to exist and its destructor does
            // not run. The instance pointer must still lead to the first adapter, which the last
            // check of the test compares by address.
            WtsEntryAdapter second(PlainEntry(host));
            ADD_FAILURE() << "a second adapter was made";
        }
        catch (const ESS::Exception& e)
        {
            // The message is the text of the failed condition itself, as a wide string, so a
            // refusal for another reason does not pass.
            EXPECT_EQ(L"m_inst == nullptr", e.getTextMessage());
        }
        EXPECT_EQ(&first, &WtsEntryAdapter::Inst());
    }

    TEST(WtsEntryAdapterTest, WriteHandsTheAddressBackAsUserDataInBothFlavours)
    {
        for (const bool extended : {false, true})
        {
            HostEmu::HostConfig config;
            config.writes = HostEmu::WriteMode::Hold;
            HostEmu::Host& host = HostEmu::Host::Create(config);
            // The adapter belongs to the loop body and is gone before the next round makes its
            // own. Declared outside the loop, the second flavour would meet the one-adapter rule.
            WtsEntryAdapter adapter(extended ? ExEntry(host) : PlainEntry(host));
            const auto [rc, initHandle] = adapter.InitChannel("BvHbVCh", c_noConnectionEvents);
            const std::uint32_t openHandle = adapter.OpenChannel(initHandle, "BvHbVCh", {}).second;
            char bytes[3] = {1, 2, 3};

            EXPECT_EQ(0u, adapter.WriteToChannel(initHandle, openHandle, bytes, sizeof(bytes)));

            // Each round expects exactly 1, because the counters belong to the host created in
            // that round.
            EXPECT_EQ(1u, host.Counter("write_calls"));
            // The host compares the user data it received with the address of the buffer. The
            // flavour is printed on failure, since both rounds run the same lines.
            EXPECT_EQ(0u, host.Counter("write_user_data_mismatch")) << extended;
            EXPECT_EQ(0u, host.Counter("write_init_handle_mismatch")) << extended;
            EXPECT_EQ(0u, host.Counter("write_bad_handle")) << extended;
        }
    }

    TEST(WtsEntryAdapterTest, EventsReachTheRegisteredFunctionsUntilTheAdapterGoes)
    {
        HostEmu::Host& host = HostEmu::Host::Create({});
        int connectionEvents = 0;
        int channelEvents = 0;
        {
            // The inner block ends the adapter's life while the host and the two counts live on,
            // so the same host can send events before and after.
            WtsEntryAdapter adapter(PlainEntry(host));
            const void* initHandle =
                adapter.InitChannel("BvHbVCh", [&](void*, std::uint32_t, void*, std::uint32_t) { ++connectionEvents; })
                    .second;
            adapter.OpenChannel(const_cast<void*>(initHandle), "BvHbVCh",
                                [&](std::uint32_t, std::uint32_t, void*, std::uint32_t, std::uint32_t, std::uint32_t) {
                                    ++channelEvents;
                                });
            host.InitEvent(CHANNEL_EVENT_INITIALIZED);
            host.SendPacket({1, 2, 3}, 1600);
        }
        EXPECT_FALSE(WtsEntryAdapter::IsInstInit());

        // The host still calls the functions it was given at init and open. With no adapter left,
        // these must drop the event, so both counts stay at the 1 reached inside the block.
        host.InitEvent(CHANNEL_EVENT_TERMINATED);
        host.SendPacket({1, 2, 3}, 1600);

        EXPECT_EQ(1, connectionEvents);
        EXPECT_EQ(1, channelEvents);
    }

    TEST(WtsEntryAdapterTest, AnExceptionOfTheDriverStaysInsideTheCallback)
    {
        HostEmu::Host& host = HostEmu::Host::Create({});
        TestSupport::RootLogCapture log;
        WtsEntryAdapter adapter(PlainEntry(host));
        adapter.InitChannel("BvHbVCh", [](void*, std::uint32_t, void*, std::uint32_t) {
            throw std::runtime_error("driver broke");
        });

        // The event is raised on the test's own thread. An exception that got past the callback
        // would travel through the host into this body and fail the test here.
        host.InitEvent(CHANNEL_EVENT_INITIALIZED);

        // The log line carries the callback's name, the exception's type and its text, so the
        // cause is not lost when the exception is stopped.
        EXPECT_EQ(1u, log.Count("R|Error|ConnectionEventProc: exception: std::runtime_error: driver broke"))
            << log.All();
    }

    // Close waits for a write under way (with what its caller does around it) and refuses the
    // writes that come after it.
    TEST(WtsEntryAdapterTest, CloseWaitsForAWriteUnderWayAndRefusesLaterOnes)
    {
        HostEmu::Host& host = HostEmu::Host::Create({});
        TestSupport::RootLogCapture log;
        WtsEntryAdapter adapter(PlainEntry(host));
        TestSupport::Gate inCall;
        std::atomic<bool> callEnded{false};
        std::thread writer([&]() {
            // The call counts as under way for as long as this object lives. It converts to true
            // only if the adapter let the call in.
            const WtsEntryAdapter::HostCall call(adapter);
            EXPECT_TRUE(static_cast<bool>(call));
            inCall.Open();
            // Holds the call open until Close has logged that it waits for it. Without this the
            // call could end before Close starts, and the wait would go untested.
            EXPECT_TRUE(TestSupport::WaitFor(
                [&]() { return log.Count("R.WtsAdapter|Info|Closing: waiting for 1 host calls under way") == 1; }));
            // Set before the HostCall object is destroyed at the end of the lambda, so a Close
            // that truly waited must find it true.
            callEnded = true;
        });
        // Close must not start before the call is counted; otherwise the writer itself could be
        // refused.
        ASSERT_TRUE(inCall.Wait());

        const bool closed = adapter.Close(TestSupport::c_waitLimit);
        // Read before the join: after it the flag would be true whether or not Close had waited.
        const bool endedFirst = callEnded.load();
        writer.join();
        const WtsEntryAdapter::HostCall late(adapter);

        EXPECT_TRUE(closed);
        EXPECT_TRUE(endedFirst);
        EXPECT_FALSE(static_cast<bool>(late));
        EXPECT_EQ(0u, log.Count("did not return")) << log.All();
    }

    // A callback that does not return holds Close only as long as told; Close says so, returns
    // false, and from then on answers at once with the same.
    TEST(WtsEntryAdapterTest, ACallThatDoesNotReturnHoldsCloseOnlySoLong)
    {
        HostEmu::Host& host = HostEmu::Host::Create({});
        TestSupport::RootLogCapture log;
        WtsEntryAdapter adapter(PlainEntry(host));
        TestSupport::Gate inCall;
        TestSupport::Gate release;
        // The callback stays in the adapter until the test opens the release gate, which happens
        // only after Close has returned.
        adapter.InitChannel("BvHbVCh", [&](void*, std::uint32_t, void*, std::uint32_t) {
            inCall.Open();
            EXPECT_TRUE(release.Wait());
        });
        // The event needs a thread of its own, because the callback blocks the thread that raises
        // it.
        std::thread hostThread([&]() { host.InitEvent(CHANNEL_EVENT_INITIALIZED); });
        ASSERT_TRUE(inCall.Wait());

        const bool closed = adapter.Close(std::chrono::milliseconds(1));
        // A gate still closed proves that Close came back on its limit and not because the
        // callback ended.
        const bool stillInCall = !release.IsOpen();
        release.Open();
        hostThread.join();

        EXPECT_FALSE(closed);
        EXPECT_TRUE(stillInCall);
        // The callback has returned by now and the limit is long, yet the answer stays false: a
        // close that timed out is not tried again.
        EXPECT_FALSE(adapter.Close(TestSupport::c_waitLimit));
        // The wait is announced first, then given up. The limit of 1 ms is logged in seconds, as
        // 0.001.
        EXPECT_TRUE(log.InOrder({"R.WtsAdapter|Info|Closing: waiting for 1 host calls under way",
                                 "R.WtsAdapter|Error|Closing: a host call did not return within 0.001 s"}))
            << log.All();
        // Still one line after two closes, so the second did not start a new wait.
        EXPECT_EQ(1u, log.Count("Closing: waiting for")) << log.All();
    }

    // The module's entry is a host call under way: Close waits for one on another thread, as it
    // waits for a callback, and does not wait for one on its own thread (the adapter made inside
    // an entry and closed there when the entry fails).
    TEST(WtsEntryAdapterTest, CloseWaitsForAnEntryUnderWayOnAnotherThreadOnly)
    {
        HostEmu::Host& host = HostEmu::Host::Create({});
        TestSupport::RootLogCapture log;
        // Held in an optional so that it can be destroyed halfway through the test, making room
        // for the second adapter.
        std::optional<WtsEntryAdapter> adapter(std::in_place, PlainEntry(host));
        TestSupport::Gate inEntry;
        std::atomic<bool> entryEnded{false};
        std::thread entryThread([&]() {
            // An entry call takes no adapter: it can begin before there is one, as in the second
            // half of this test.
            const WtsEntryAdapter::EntryCall call;
            inEntry.Open();
            EXPECT_TRUE(TestSupport::WaitFor(
                [&]() { return log.Count("R.WtsAdapter|Info|Closing: waiting for 1 host calls under way") == 1; }));
            entryEnded = true;
        });
        ASSERT_TRUE(inEntry.Wait());

        const bool closed = adapter->Close(TestSupport::c_waitLimit);
        const bool endedFirst = entryEnded.load();
        entryThread.join();
        // Only one adapter may exist at a time, so the first has to go before the inner one is
        // made.
        adapter.reset();
        bool closedInsideOwnEntry = false;
        {
            const WtsEntryAdapter::EntryCall own;
            WtsEntryAdapter inside(PlainEntry(host));
            // The entry object above is still alive on this thread. If Close counted it, the wait
            // could end only at the 1 ms limit and give false.
            closedInsideOwnEntry = inside.Close(std::chrono::milliseconds(1));
        }

        EXPECT_TRUE(closed);
        EXPECT_TRUE(endedFirst);
        EXPECT_TRUE(closedInsideOwnEntry);
        // One wait in the whole test: the first close logged it, while the close inside its own
        // entry found nothing to wait for.
        EXPECT_EQ(1u, log.Count("Closing: waiting for")) << log.All();
        EXPECT_EQ(0u, log.Count("did not return")) << log.All();
    }

    // The exit's wait for entries alone: bounded (the error logged once past its limit), and an
    // entry on the waiting thread is not waited for.
    TEST(WtsEntryAdapterTest, WaitForEntriesEndsWithTheEntryOrAtItsLimit)
    {
        TestSupport::RootLogCapture log;
        TestSupport::Gate inEntry;
        TestSupport::Gate release;
        std::thread entryThread([&]() {
            const WtsEntryAdapter::EntryCall call;
            inEntry.Open();
            EXPECT_TRUE(release.Wait());
        });
        ASSERT_TRUE(inEntry.Wait());

        // The entry is held at its gate, so a limit of zero must give false at once.
        const bool atLimit = WtsEntryAdapter::WaitForEntries(std::chrono::milliseconds(0));
        const bool stillInEntry = !release.IsOpen();
        release.Open();
        // The gate is open now, so the entry can end and the wait gives true well within the long
        // limit, whether the entry ended before or during it.
        const bool afterEntry = WtsEntryAdapter::WaitForEntries(TestSupport::c_waitLimit);
        entryThread.join();
        bool ownEntry = false;
        {
            const WtsEntryAdapter::EntryCall own;
            // Even with no time allowed the answer is true, because an entry on the calling thread
            // is left out of the count.
            ownEntry = WtsEntryAdapter::WaitForEntries(std::chrono::milliseconds(0));
        }

        EXPECT_FALSE(atLimit);
        EXPECT_TRUE(stillInEntry);
        EXPECT_TRUE(afterEntry);
        EXPECT_TRUE(ownEntry);
        // Of the three waits only the first ran out of time, so there is one error, naming its
        // limit of 0 s.
        EXPECT_EQ(1u, log.Count("|Error|Closing: a host call did not return within 0 s")) << log.All();
    }
}

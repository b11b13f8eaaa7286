// The driver's send list against the emulated host: results always posted, completions matched
// by user data, the 1000-item limit and the warning threshold, write errors, buffer ownership.
#include "VMware/Client/DriverTestFixture.h"

#include "VMware/Shared/Constants.h"

using namespace DriverTest;
using Events = std::vector<std::string>;

namespace
{
    // Follows packets through the driver's send list: the owner sends on its message thread, the
    // driver keeps an item and calls the host's write, and the host's completion finds the item
    // again and posts a result to the owner. The host's write mode decides whether completions
    // come by themselves or wait for FinishWrites, so a test can choose their order and kind. Each
    // packet carries a tag that returns in its result, as in "Result:Ok:a". Settle has to come
    // before the owner's events are compared.
    class DriverSendTest : public DriverFixture
    {
    protected:
        HostEmu::Host& StartWith(HostEmu::WriteMode writes, std::uint32_t writeRc = 0)
        {
            HostEmu::HostConfig config;
            config.writes = writes;
            config.writeRc = writeRc;
            return StartConnected(config);
        }
    };

    TEST_F(DriverSendTest, ResultComesLaterNeverInsideTheCall)
    {
        HostEmu::Host& host = StartWith(HostEmu::WriteMode::Complete);
        // The owner sends again from inside its first result. Were results delivered within the
        // send call, this send would enter the driver while the first one was still in it.
        m_owner->m_resendOnFirstResult = "second";

        Send(Bytes(100, 1), "first");
        Settle();

        EXPECT_EQ((Events{"Connected:1:1600", "Result:Ok:first", "Result:Ok:second"}), m_owner->Events());
        EXPECT_EQ(2u, host.Counter("completed"));
        EXPECT_EQ(0u, host.Counter("write_user_data_mismatch"));
    }

    TEST_F(DriverSendTest, CompletionsFindTheirPacketInAnyOrder)
    {
        HostEmu::Host& host = StartWith(HostEmu::WriteMode::Hold);
        for (const char* tag : {"a", "b", "c"})
            Send(Bytes(10, 1), tag);
        ASSERT_EQ(3u, host.Counter("write_calls"));

        // The last argument picks the end to finish from: true takes the newest write, false the
        // oldest. From a, b, c this takes c, then a, and b is left. A lookup by position would
        // give the results to the wrong tags.
        host.FinishWrites(1, CHANNEL_EVENT_WRITE_COMPLETE, true);   // c
        host.FinishWrites(1, CHANNEL_EVENT_WRITE_CANCELLED, false); // a
        host.FinishWrites(1, CHANNEL_EVENT_WRITE_COMPLETE, false);  // b
        Settle();

        EXPECT_EQ((Events{"Connected:1:1600", "Result:Ok:c", "Result:RemoteNotReady:a", "Result:Ok:b"}),
                  m_owner->Events());
        EXPECT_EQ(0u, host.Counter("write_changed_before_completion"));
    }

    // Once more writes are outstanding than the lag, one pass on the host's thread completes the
    // oldest until a quarter of the lag is free; fewer outstanding wait.
    TEST_F(DriverSendTest, LaggingCompletionsComeInBursts)
    {
        HostEmu::HostConfig config;
        config.completeLag = 8;
        HostEmu::Host& host = StartConnected(config);
        const auto sendAndWait = [&](int n) {
            TestSupport::OnThread(m_thread, [&]() {
                for (int i = 0; i < n; ++i)
                    m_owner->Send(Bytes(8, 1), "p");
            });
            host.Thread().WaitIdle();
        };

        sendAndWait(8);
        EXPECT_EQ(0u, host.Counter("completed"));
        // The ninth write goes above the lag of 8, and a quarter of 8 is 2, so the host completes
        // down to 6 outstanding: 3 writes. Two more make 8, which is not above the lag, and
        // nothing happens. One more makes 9 again and completes another 3, 6 in all.
        sendAndWait(1);
        EXPECT_EQ(3u, host.Counter("completed"));
        EXPECT_EQ(6u, host.Counter("outstanding"));
        sendAndWait(2);
        EXPECT_EQ(3u, host.Counter("completed"));
        sendAndWait(1);
        EXPECT_EQ(6u, host.Counter("completed"));
        EXPECT_EQ(6u, host.Counter("outstanding"));
        EXPECT_EQ(9u, host.Counter("outstanding_max"));
    }

    TEST_F(DriverSendTest, UnknownOrEmptyUserDataIsReported)
    {
        HostEmu::Host& host = StartWith(HostEmu::WriteMode::Hold);
        int notAPacket = 0;

        host.WriteEvent(CHANNEL_EVENT_WRITE_COMPLETE, &notAPacket);
        // Null is turned away in the driver itself, while the unknown pointer above gets as far as
        // the transport's search through its items. Neither gives the owner a result.
        host.WriteEvent(CHANNEL_EVENT_WRITE_COMPLETE, nullptr);
        Settle();

        EXPECT_EQ(1u, m_log.Count("R.Owner.LowLevelTransport|Warning|OnPacketWriteResult cannot find SendData"));
        EXPECT_EQ(1u, m_log.Count("R.DriverCore|Warning|OnWriteCompleted pUserData is empty"));
        EXPECT_EQ(1u, m_owner->Events().size());
    }

    // The host reads the list's own copy: the sender may change its buffer at once.
    TEST_F(DriverSendTest, HostKeepsReadingTheBytesSentWhileTheSenderReusesItsBuffer)
    {
        HostEmu::Host& host = StartWith(HostEmu::WriteMode::Hold);
        Utils::ByteArray buffer = Bytes(64, 9);
        const Utils::ByteArray original(buffer.GetData(), buffer.Size());

        Send(buffer, "x");
        // The write is still held by the host here. If the item pointed into the sender's buffer,
        // the host would find zeros when it finishes the write and count a change.
        TestSupport::OnThread(m_thread, [&]() { std::memset(buffer.GetDataForWrite(), 0, buffer.Size()); });
        host.FinishWrites(1, CHANNEL_EVENT_WRITE_COMPLETE, false);
        Settle();

        EXPECT_EQ(0u, host.Counter("write_changed_before_completion"));
        const std::vector<std::uint8_t> written = host.WrittenStream();
        EXPECT_TRUE(std::equal(written.begin(), written.end(), original.GetData()));
    }

    TEST_F(DriverSendTest, ThousandOutstandingIsTheLimitAndTheThresholdWarnsOnce)
    {
        HostEmu::Host& host = StartWith(HostEmu::WriteMode::Hold);
        const std::size_t limit = VMware::Shared::Constants::c_llLimitSimultaneousSendItems;
        TestSupport::OnThread(m_thread, [&]() {
            // Indexes 0 to 1004 are 1005 sends: the first 1000 reach the host and stay there, the
            // last five are refused. A refused packet still gets its result, as "Failed", so the
            // owner never waits in vain.
            for (std::size_t i = 0; i <= limit + 4; ++i)
                m_owner->Send(Bytes(8, 1), std::to_string(i));
        });
        Settle();

        EXPECT_EQ(limit, host.Counter("write_calls"));
        EXPECT_EQ((Events{"Connected:1:1600", "Result:Failed:1000", "Result:Failed:1001", "Result:Failed:1002",
                          "Result:Failed:1003", "Result:Failed:1004"}),
                  m_owner->Events());
        // One line for the run of refusals; the next run has a line of its own.
        EXPECT_EQ(1u, m_log.Count("R.DriverCore|Error|SendPacket cannot send packet, ll queue is full"));
        EXPECT_EQ(1u, m_log.Count("R.DriverCore|Warning|List to send size > 32"));

        // A completion completes its own item and makes room; the driver carries on.
        host.FinishWrites(1, CHANNEL_EVENT_WRITE_COMPLETE, false);
        // One completion leaves 999 items. "after" takes the free place and ends the run of
        // refusals, so "refused" starts a new run with a second log line.
        Send(Bytes(8, 1), "after");
        Send(Bytes(8, 1), "refused");
        EXPECT_EQ(2u, m_log.Count("R.DriverCore|Error|SendPacket cannot send packet, ll queue is full"));
        // The 999 old writes still held and "after" make up exactly the limit, so this empties the
        // list.
        host.FinishWrites(limit, CHANNEL_EVENT_WRITE_COMPLETE, false);
        Settle();
        EXPECT_EQ(1u, m_owner->CountEvents("Result:Ok:0"));
        EXPECT_EQ(1u, m_owner->CountEvents("Result:Ok:after"));
        EXPECT_EQ(0u, host.Counter("outstanding"));

        // Crossing the threshold again in this process logs nothing.
        TestSupport::OnThread(m_thread, [&]() {
            // 40 sends go above the threshold of 32 again, from an empty list; the count of the
            // warning must stay at one.
            for (int i = 0; i < 40; ++i)
                m_owner->Send(Bytes(8, 1), "again");
        });
        Settle();
        EXPECT_EQ(1u, m_log.Count("List to send size > 32"));
    }

    TEST_F(DriverSendTest, HostWriteErrorFailsThePacketAndDropsItsItem)
    {
        HostEmu::Host& host = StartWith(HostEmu::WriteMode::Hold, 7);

        Send(Bytes(8, 1), "x");
        Settle();

        EXPECT_EQ((Events{"Connected:1:1600", "Result:Failed:x"}), m_owner->Events());
        const std::string handle = std::to_string(host.OpenHandle());
        EXPECT_EQ(1u, m_log.Count("R.DriverCore|Error|VirtualChannelWrite to channel 'BvHbVCh' handle '" + handle +
                                  "' failed '7'"));
        // A write that failed at once gets no completion later, so the driver has to remove the
        // item itself. Disconnecting warns about items left in the list, and the missing warning
        // shows that it did.
        host.Disconnect();
        EXPECT_EQ(0u, m_log.Count("Send data list isn't empty"));
    }

    TEST_F(DriverSendTest, SendWithoutAnOpenChannelGoesOutOnHandleZero)
    {
        HostEmu::HostConfig config;
        config.writes = HostEmu::WriteMode::Hold;
        HostEmu::Host& host = StartDriver(config);
        CreateTransport();

        Send(Bytes(8, 1), "x");

        // The driver does not hold the packet back while the channel is closed: it passes the
        // handle it has, 0, and leaves the answer to the host.
        EXPECT_EQ(1u, host.Counter("write_calls"));
        EXPECT_NE(std::string::npos, host.Report().find("write_handle=0\n"));
    }

    // Results of a dropped transport are not delivered; its items wait for the host all the same.
    TEST_F(DriverSendTest, DroppedTransportGetsNoResults)
    {
        HostEmu::Host& host = StartWith(HostEmu::WriteMode::Hold);
        Send(Bytes(8, 1), "x");

        DropTransport();
        // The item has to outlive its transport, because the host may read the bytes until it
        // finishes the write.
        EXPECT_EQ(1u, m_log.Count("R.DriverCore|Warning|Send data list isn't empty"));
        // The new transport is made before the write finishes, so that a result sent to the wrong
        // one would show up in its owner's events. The item is still found, but its sender is gone
        // and the result ends in the log.
        CreateTransport();
        host.FinishWrites(1, CHANNEL_EVENT_WRITE_COMPLETE, false);
        Settle();

        EXPECT_EQ(Events{"Connected:1:1600"}, m_owner->Events());
        EXPECT_EQ(1u, m_log.Count("OnPacketWriteResult the sender is gone"));
    }
}

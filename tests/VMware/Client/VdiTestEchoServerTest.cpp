// The raw-channel echo server over a scripted transport: the sequence check and its progress
// lines, a pass ending inside a packet, a wrong number, echoes cut to the channel's packet size,
// an echo that finds the channel down, a transport that cannot be made.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "TestSupport/RootLogCapture.h"
#include "Tests/Vdi/Client/VdiTestEchoServer.h"
#include "Utils/ByteArray.h"
#include "VdiCommon/ILowLevelTransport.h"
#include "iCore/MsgObject.h"
#include "iCore/MsgThread.h"
#include "iCore/iCoreTestHelpers.h"

namespace
{
    // Records the sizes of what is sent; every send succeeds, from a message of its own.
    class EchoTransport : public VdiCommon::ILowLevelTransport, public iCore::MsgObject
    {
    public:
        // `events` is a reference to the fixture's own pointer, so building the transport is what
        // gives a test the way to play the channel's events to the server.
        EchoTransport(const VdiCommon::LlEnvToCreate& env, std::vector<std::size_t>& sizes,
                      VdiCommon::ILowLevelTransportEvents*& events)
            : iCore::MsgObject(env.m_thread), m_sizes(sizes)
        {
            events = &env.m_events;
        }

        void SendPacket(const Utils::ByteArray& data, const VdiCommon::SendResFn& callback) override
        {
            m_sizes.push_back(data.Size());
            // The callback is captured by value: the functor runs after SendPacket has returned,
            // when the caller's reference may no longer be valid.
            PutFunctor([callback]() { callback(VdiCommon::SendDataRes::Ok); });
        }
        void Start() override {}

    private:
        std::vector<std::size_t>& m_sizes;
    };

    // The numbers first .. first + count - 1 as 32-bit words in host byte order.
    Utils::ByteArray Numbers(std::uint32_t first, std::uint32_t count)
    {
        Utils::ByteArray data(count * 4, 0, 0);
        for (std::uint32_t i = 0; i < count; ++i)
        {
            const std::uint32_t n = first + i;
            // Copied as raw bytes, so the buffer needs no alignment for 32-bit access; Numbers(0,
            // 1000) gives 4000 bytes.
            std::memcpy(data.GetDataForWrite() + i * 4, &n, 4);
        }
        return data;
    }

    class VdiTestEchoServerTest : public ::testing::Test
    {
    protected:
        // Builds the server on its own thread and keeps no pointer to it: tests reach it through
        // m_events. With `withTransport` false the factory returns null and m_events stays null,
        // so Receive must not be used then.
        void Create(bool withTransport = true)
        {
            iCoreTest::OnThread(m_thread, [&]() {
                new Tests::Vdi::Client::VdiTestEchoServer(
                    [this, withTransport](const VdiCommon::LlEnvToCreate& env) -> std::unique_ptr<VdiCommon::ILowLevelTransport> {
                        if (!withTransport)
                            return nullptr;
                        return std::make_unique<EchoTransport>(env, m_sizes, m_events);
                    });
            });
        }

        // Runs `fn` on the server's thread, then flushes it, so that echoes and send results
        // posted by `fn` are handled before the test reads m_sizes or the log.
        void OnServer(const std::function<void ()>& fn)
        {
            iCoreTest::OnThread(m_thread, fn);
            iCoreTest::Flush(m_thread);
        }

        void Receive(const Utils::ByteArray& packet)
        {
            OnServer([&]() { m_events->OnDataRecv(packet); });
        }

        std::size_t Lines(const std::string& fragment) const { return m_capture.Count(fragment); }

        TestSupport::RootLogCapture m_capture;
        std::vector<std::size_t> m_sizes;
        VdiCommon::ILowLevelTransportEvents* m_events = nullptr;
        // Declared last and so destroyed first: the log capture and the sizes, which code on this
        // thread uses, outlive it.
        iCore::MsgThread m_thread{"EchoServer"};
    };
}

TEST_F(VdiTestEchoServerTest, APassOfTenThousandNumbersEchoedInPiecesOfTheChannelSize)
{
    Create();
    EXPECT_EQ(1u, Lines("R.EchoServer|Info|EchoServer starting."));
    OnServer([&]() { m_events->OnConnected(true, 1600); });
    EXPECT_EQ(1u, Lines("|Info|OnConnected: true"));
    EXPECT_EQ(1u, Lines("|Info|Client side max buffer lenght: 1600"));
    // Ten packets of 1000 numbers make one pass of 10000, each adding 10 percent.
    for (std::uint32_t first = 0; first < 10000; first += 1000)
        Receive(Numbers(first, 1000));
    EXPECT_EQ(1u, Lines("|Info|Packet received, percent: 10.0"));
    EXPECT_EQ(1u, Lines("|Info|Packet received, percent: 90.0"));
    // The fragment has no decimal point, so the "10.0" line of the first packet does not match it.
    EXPECT_EQ(1u, Lines("|Info|Packet received, percent: 100"));
    EXPECT_EQ(1u, Lines("|Info|==========================="));
    EXPECT_EQ(10u, Lines("|Info|OnDataReceived, packet size: 4000"));
    EXPECT_EQ(0u, Lines("Test failed"));
    std::vector<std::size_t> expected;
    // Each 4000-byte packet comes back as 1600 + 1600 + 800 bytes, so ten packets make the 30
    // sends counted below.
    for (int i = 0; i < 10; ++i)
        expected.insert(expected.end(), {1600, 1600, 800});
    EXPECT_EQ(expected, m_sizes);
    EXPECT_EQ(30u, Lines("|Info|SendDataRes: Ok"));
}

TEST_F(VdiTestEchoServerTest, APassEndsInsideAPacketAndTheNextStartsFromZero)
{
    Create();
    OnServer([&]() { m_events->OnConnected(true, 1600); });
    // Leaves the pass ten numbers short of 10000, so the next packet completes it with its first
    // 40 bytes and carries 20 more.
    Receive(Numbers(0, 9990));
    Utils::ByteArray tail = Numbers(9990, 10);
    const Utils::ByteArray after = Numbers(77, 5);  // not compared: the pass is over
    tail.Append(after.GetData(), after.Size(), true);
    Receive(tail);
    EXPECT_EQ(1u, Lines("Packet received, percent: 100"));
    // A single 1 where 0 is expected shows that the five numbers after the pass did not move the
    // new count.
    Receive(Numbers(1, 1));
    EXPECT_EQ(1u, Lines("|Info|Test failed. Invalid number sequence, expected 0, actual 1."));
    // The refused 1 did not advance the count either: 0 to 1233 are accepted, and 1234 of 10000 is
    // 12.34 percent, shown as 12.3.
    Receive(Numbers(0, 1234));
    EXPECT_EQ(1u, Lines("|Info|Packet received, percent: 12.3"));
}

TEST_F(VdiTestEchoServerTest, AWrongNumberStopsThePacketsCheckAndTheCountGoesOn)
{
    Create();
    OnServer([&]() { m_events->OnConnected(true, 1600); });
    Utils::ByteArray packet = Numbers(0, 5);
    const Utils::ByteArray wrong = Numbers(7, 3);
    packet.Append(wrong.GetData(), wrong.Size(), true);
    Receive(packet);
    EXPECT_EQ(1u, Lines("|Info|Test failed. Invalid number sequence, expected 5, actual 7."));
    // Only 0 to 4 were accepted: 5 of 10000 is 0.05 percent, shown rounded as 0.1.
    EXPECT_EQ(1u, Lines("|Info|Packet received, percent: 0.1"));
    Receive(Numbers(5, 5));  // the expected number continues the pass
    EXPECT_EQ(1u, Lines("Test failed"));
    // Fewer than four bytes check nothing: the count stays at 10.
    const std::size_t before = Lines("|Info|Packet received, percent: 0.1");
    // Ten accepted numbers are exactly 0.1 percent, the same text as before, so the check is for
    // one more such line and not for a fixed total.
    Receive(Utils::ByteArray(std::string("ab")));
    EXPECT_EQ(before + 1, Lines("|Info|Packet received, percent: 0.1"));
}

TEST_F(VdiTestEchoServerTest, AnEchoThatFindsTheChannelDownIsDropped)
{
    Create();
    OnServer([&]() { m_events->OnConnected(true, 1600); });
    // Both events are played in one call on the server's thread, so the channel is already down
    // when the echo's message gets its turn.
    OnServer([&]() {
        m_events->OnDataRecv(Numbers(0, 10));
        m_events->OnConnected(false, 0);  // before the echo's own message runs
    });
    EXPECT_TRUE(m_sizes.empty());
    EXPECT_EQ(1u, Lines("|Warning|Echo of 40 bytes dropped: the channel is down"));
    // The count starts over after a disconnected event too.
    OnServer([&]() { m_events->OnConnected(true, 1600); });
    // Ten numbers were accepted before the disconnect; had the count survived it, this 0 would be
    // reported as a wrong number where 10 was expected.
    Receive(Numbers(0, 1));
    EXPECT_EQ(0u, Lines("Test failed"));
}

TEST_F(VdiTestEchoServerTest, WithoutATransportTheThreadStops)
{
    Create(false);
    EXPECT_EQ(1u, Lines("R.EchoServer|Info|Something went wrong, cannot create Citrix env"));
    // The thread ends on its own time after the failed creation, so its state is polled instead of
    // being read once.
    EXPECT_TRUE(iCoreTest::WaitFor([&]() { return !m_thread.IsRunning(); }));
}

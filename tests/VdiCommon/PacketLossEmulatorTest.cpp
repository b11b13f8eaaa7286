// The packet-loss emulator over a test-driven clock: its configuration (and what it refuses), one
// lost packet after the first silence, a whole lost run between two silences, the 400 ms edge.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AppUtils/ConfigTestHelpers.h"
#include "BvLogV2/Log.h"
#include "BvLogV2/LogInstance.h"
#include "TestSupport/RootLogCapture.h"
#include "Utils/ByteArray.h"
#include "VdiCommon/PacketLossEmulator.h"
#include "iCore/iCoreTestHelpers.h"

using VdiCommon::PacketLossEmulator;
using State = PacketLossEmulator::State;

namespace
{
    class PacketLossEmulatorTest : public ::testing::Test
    {
    protected:
        // An emulator configured with 'value' for "MbcAdapterLoss" (none: the key is absent).
        std::unique_ptr<PacketLossEmulator> Make(const std::string& value)
        {
            m_file = std::make_unique<AppUtilsTest::ConfigFile>(value.empty() ? "" : "MbcAdapterLoss = \"" + value + "\"\n");
            return std::make_unique<PacketLossEmulator>(m_parent, &m_file->Load());
        }

        // Packets every 'gapMs' for 'count' packets; the fates as "p" (passed) and "d" (dropped).
        std::string Packets(PacketLossEmulator& e, int count, std::uint32_t gapMs)
        {
            std::string fates;
            for (int i = 0; i < count; ++i)
            {
                m_tick.Advance(gapMs);
                fates += e.DropPacketImpl(m_packet) ? "d" : "p";
            }
            return fates;
        }

        iCoreTest::FakeTick m_tick{100000};
        TestSupport::RootLogCapture m_capture;
        BvLogV2::Log m_parent{BvLogV2::RootNode(), "LossTest", true};
        std::unique_ptr<AppUtilsTest::ConfigFile> m_file;
        const Utils::ByteArray m_packet{std::string(100, 'x')};
    };
}

TEST_F(PacketLossEmulatorTest, ConfigurationAndWhatItRefuses)
{
    struct Case
    {
        std::string value;
        bool active;
        std::string record;  // the emulator's record, "" for none
    };
    const Case cases[] = {
        {"", false, ""},
        {"dropAfterSec=5; dropWholePack=false", true, "|Info|enabled"},
        {" dropAfterSec = 3 ; dropWholePack = 1 ; ", true, "|Info|enabled"},
        {"dropAfterSec=0; dropWholePack=true", false, "|Info|enabled"},
        {"dropAfterSec=-2; dropWholePack=true", false, "|Info|enabled"},
        {"dropAfterSec=5", false, "|Error|MbcAdapterLoss ignored: it needs dropAfterSec"},
        {"dropAfterSec=five; dropWholePack=true", false, "|Error|MbcAdapterLoss ignored: it needs dropAfterSec"},
        {"dropAfterSec=5; dropWholePack=maybe", false, "|Error|MbcAdapterLoss ignored: it needs dropAfterSec"},
        {"dropAfterSec 5", false, "|Error|MbcAdapterLoss ignored: Can't find '=' in dropAfterSec 5"},
        {"dropAfterSec=1; dropAfterSec=2; dropWholePack=1", false,
         "|Error|MbcAdapterLoss ignored: Duplicate key 'dropAfterSec'"},
    };
    for (const Case& c : cases)
    {
        m_capture.Clear();
        const auto e = Make(c.value);
        EXPECT_EQ(c.active, e->Active()) << c.value;
        const std::size_t records = m_capture.Count(".Dropper|Info|") + m_capture.Count(".Dropper|Error|");
        EXPECT_EQ(c.record.empty() ? 0u : 1u, records) << c.value << "\n" << m_capture.All();
        if (!c.record.empty())
        {
            EXPECT_EQ(1u, m_capture.Count(c.record)) << c.value << "\n" << m_capture.All();
        }
    }
    // Without a configuration it is inactive too.
    EXPECT_FALSE(PacketLossEmulator(m_parent, nullptr).Active());
}

TEST_F(PacketLossEmulatorTest, OneLostPacketAfterTheFirstSilence)
{
    const auto e = Make("dropAfterSec=5; dropWholePack=false");
    // 6 s of packets every 100 ms, a pause of 1 s, then packets again: only the first one after
    // the pause is lost, and nothing later.
    EXPECT_EQ(std::string(60, 'p'), Packets(*e, 60, 100));
    EXPECT_EQ(State::WaitSilence, e->GetState());
    EXPECT_EQ("d", Packets(*e, 1, 1000));
    EXPECT_EQ(std::string(20, 'p'), Packets(*e, 20, 100));
    EXPECT_EQ("p", Packets(*e, 1, 2000));
    EXPECT_EQ(State::Completed, e->GetState());
    EXPECT_EQ(1, e->DroppedCount());
    EXPECT_TRUE(m_capture.InOrder({".Dropper|Info|WaitStartTime -> WaitSilence", ".Dropper|Info|WaitSilence -> Completed",
                                   ".Dropper|Info|drop 100 bytes"}))
        << m_capture.All();
    EXPECT_EQ(1u, m_capture.Count("drop 100 bytes"));
}

TEST_F(PacketLossEmulatorTest, AWholeRunIsLostBetweenTwoSilences)
{
    const auto e = Make("dropAfterSec=5; dropWholePack=true");
    EXPECT_EQ(std::string(60, 'p'), Packets(*e, 60, 100));
    // The packet that ends the first silence passes; the close ones after it are lost; the first
    // one after the next silence passes and ends the emulation.
    EXPECT_EQ("p", Packets(*e, 1, 1000));
    EXPECT_EQ(State::Dropping, e->GetState());
    EXPECT_EQ(std::string(10, 'd'), Packets(*e, 10, 100));
    EXPECT_EQ("p", Packets(*e, 1, 400));
    EXPECT_EQ(State::Completed, e->GetState());
    EXPECT_EQ(std::string(10, 'p'), Packets(*e, 10, 100));
    EXPECT_EQ(10, e->DroppedCount());
    EXPECT_TRUE(m_capture.InOrder({"WaitStartTime -> WaitSilence", "WaitSilence -> Dropping", "drop 100 bytes",
                                   "Dropping -> Completed"}))
        << m_capture.All();
}

TEST_F(PacketLossEmulatorTest, ASilenceIsAtLeast400Ms)
{
    const auto e = Make("dropAfterSec=1; dropWholePack=false");
    EXPECT_EQ(std::string(11, 'p'), Packets(*e, 11, 100));
    EXPECT_EQ(State::WaitSilence, e->GetState());
    EXPECT_EQ("ppp", Packets(*e, 3, 399));
    EXPECT_EQ("d", Packets(*e, 1, 400));
}

TEST_F(PacketLossEmulatorTest, ARunWithNothingLostYetGoesOnDropping)
{
    // The silence right after the run started does not end it: nothing was lost yet.
    const auto e = Make("dropAfterSec=1; dropWholePack=true");
    EXPECT_EQ(std::string(11, 'p'), Packets(*e, 11, 100));
    EXPECT_EQ("p", Packets(*e, 1, 500));
    EXPECT_EQ("d", Packets(*e, 1, 500));
    EXPECT_EQ("p", Packets(*e, 1, 500));
    EXPECT_EQ(State::Completed, e->GetState());
}

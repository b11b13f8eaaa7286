#pragma once
// A connection under test on its own message thread, over a memory channel whose far end is a
// RawPeer the test drives packet by packet. Time moves only when the test advances the tick.

#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "SessTranspLayer/MemoryChannel.h"
#include "SessTranspLayer/StlConnection.h"
#include "StlTestHelpers.h"
#include "iCore/iCoreTestHelpers.h"

namespace StlTest
{
    inline SessTranspLayer::StlConnectionParam ClientParam()
    {
        return SessTranspLayer::StlConnectionParam();  // client, 1600, 8000, 12000, on, 1200
    }

    inline SessTranspLayer::StlConnectionParam ServerParam()
    {
        SessTranspLayer::StlConnectionParam p;
        p.role = SessTranspLayer::StlConnectionParam::RoleServer;
        return p;
    }

    class StlEngineFixture : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            Run([this]() {
                m_channel = std::make_unique<SessTranspLayer::MemoryChannel>(m_linkUp);
                m_channel->B().SetUser(m_peer);
            });
        }

        void TearDown() override
        {
            Run([this]() {
                m_channel.reset();
                m_conn.reset();
            });
        }

        void Create(const SessTranspLayer::StlConnectionParam& param)
        {
            Run([&]() {
                m_conn = std::make_unique<SessTranspLayer::StlConnection>(param, m_log.Node(), m_owner, m_channel->A());
            });
            Settle();
        }

        // Runs fn on the connection's thread and waits for it.
        void Run(const std::function<void ()>& fn) { iCoreTest::OnThread(m_thread, fn); }

        // Lets posted messages, and what they post in turn, run.
        void Settle()
        {
            for (int i = 0; i < 8; ++i)
                iCoreTest::Flush(m_thread);
        }

        // Moves time on and lets the timers that expire run.
        void Advance(std::uint32_t ms)
        {
            m_tick.Advance(ms);
            ASSERT_TRUE(iCoreTest::TimerPass(m_thread));
            Settle();
        }

        // The raw peer sends bytes (one piece) to the connection.
        void PeerSends(const Utils::ByteArray& bytes)
        {
            Run([&]() { m_channel->B().Send(bytes); });
            Settle();
        }

        std::string State()
        {
            std::string s;
            Run([&]() { s = m_conn->StateName(); });
            return s;
        }

        // The packets the connection sent since the last call.
        std::vector<SessTranspLayer::StlPacket> TakeSent()
        {
            std::vector<SessTranspLayer::StlPacket> out;
            Run([&]() { out.swap(m_peer.m_packets); });
            return out;
        }

        // The connection's first packet: the raw peer learns its source id and session.
        SessTranspLayer::StlPacket TakeOne()
        {
            std::vector<SessTranspLayer::StlPacket> sent = TakeSent();
            EXPECT_EQ(1u, sent.size());
            return sent.empty() ? SessTranspLayer::StlPacket(0, 0, 0, SessTranspLayer::StlCmd::nonInitialize, {})
                                : sent.front();
        }

        iCoreTest::FakeTick m_tick{100000};
        CaptureLog m_log;
        RecordingOwner m_owner;
        RawPeer m_peer;
        bool m_linkUp = true;
        iCore::MsgThread m_thread{"StlTest"};
        std::unique_ptr<SessTranspLayer::MemoryChannel> m_channel;
        std::unique_ptr<SessTranspLayer::StlConnection> m_conn;
    };
}

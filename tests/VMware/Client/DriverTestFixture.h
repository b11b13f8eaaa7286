#pragma once
// The channel driver in process against the emulated host: the test's thread is the host's entry
// thread, an owner on a message thread of its own takes the driver's transport and records what
// it hears, and the process-wide log is captured.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "BvLogV2/Log.h"
#include "BvLogV2/LogInstance.h"
#include "Host.h"
#include "TestSupport/MsgThreadHelpers.h"
#include "TestSupport/RootLogCapture.h"
#include "TestSupport/WaitHelpers.h"
#include "VMware/Client/ChannelDriver.h"
#include "VdiCommon/ILowLevelTransport.h"
#include "iCore/MsgObject.h"
#include "iCore/MsgThread.h"

namespace DriverTest
{
    // The transport's owner: "Connected:<flag>:<size>", "Data:<size>" and "Result:<name>:<tag>"
    // (with " (inside a call)" when it came during one of the owner's own calls).
    class Owner : public iCore::MsgObject, public VdiCommon::ILowLevelTransportEvents
    {
    public:
        explicit Owner(iCore::MsgThread& thread) : iCore::MsgObject(thread) {}

        void OnConnected(bool connected, std::size_t maxPacketSize) override
        {
            Add("Connected:" + std::to_string(connected) + ":" + std::to_string(maxPacketSize));
        }

        void OnDataRecv(const Utils::ByteArray& data) override
        {
            if (m_block != nullptr)
                m_block->Wait();
            Add("Data:" + std::to_string(data.Size()));
            std::lock_guard<std::mutex> lock(m_mutex);
            m_packets.push_back(data);
        }

        // On the owner's thread: sends and records the result under the tag.
        void Send(const Utils::ByteArray& data, const std::string& tag)
        {
            m_inCall = true;
            m_transport->SendPacket(data, [this, tag](const VdiCommon::SendDataRes& res) { OnResult(res, tag); });
            m_inCall = false;
        }

        std::vector<std::string> Events() const
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            return m_events;
        }

        std::vector<Utils::ByteArray> Packets() const
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            return m_packets;
        }

        std::size_t CountEvents(const std::string& prefix) const
        {
            std::size_t n = 0;
            for (const std::string& e : Events())
                n += e.rfind(prefix, 0) == 0 ? 1 : 0;
            return n;
        }

        std::unique_ptr<VdiCommon::ILowLevelTransport> m_transport;
        TestSupport::Gate* m_block = nullptr;   // OnDataRecv waits for it when set
        std::string m_resendOnFirstResult;      // a tag: the first result sends again from inside

    private:
        void OnResult(const VdiCommon::SendDataRes& res, const std::string& tag)
        {
            Add("Result:" + res.ToString() + ":" + tag);
            if (m_resendOnFirstResult.empty())
                return;
            const std::string again = m_resendOnFirstResult;
            m_resendOnFirstResult.clear();
            Send(Utils::ByteArray(std::string("again")), again);
        }

        void Add(const std::string& e)
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_events.push_back(m_inCall ? e + " (inside a call)" : e);
        }

        bool m_inCall = false;
        mutable std::mutex m_mutex;
        std::vector<std::string> m_events;
        std::vector<Utils::ByteArray> m_packets;
    };

    class DriverFixture : public ::testing::Test
    {
    protected:
        ~DriverFixture() override
        {
            DropTransport();
            VMware::Client::DestroyDriverInstance();
        }

        // The emulated host and the driver over its plain (or extended) table.
        HostEmu::Host& StartDriver(const HostEmu::HostConfig& config = {}, bool extended = false)
        {
            m_host = &HostEmu::Host::Create(config);
            VdiCommon::WtsEntry entry = VdiCommon::WtsChannelEntry{*m_host->PlainTable()};
            if (extended)
                entry = VdiCommon::WtsChannelEntryEx{*m_host->ExTable(), m_host->EntryInitHandle()};
            EXPECT_TRUE(VMware::Client::InitDriverInstance(entry));
            return *m_host;
        }

        // The driver, a transport and an open channel (the owner has heard "Connected:1:1600").
        HostEmu::Host& StartConnected(const HostEmu::HostConfig& config = {})
        {
            HostEmu::Host& host = StartDriver(config);
            CreateTransport();
            host.Connect("srv");
            Settle();
            return host;
        }

        void CreateTransport()
        {
            TestSupport::OnThread(m_thread, [this]() {
                m_owner = std::make_unique<Owner>(m_thread);
                m_owner->m_transport = VMware::Client::CreateLowLevelTransport(m_thread, m_ownerLog, *m_owner);
                m_owner->m_transport->Start();
            });
        }

        void DropTransport()
        {
            TestSupport::OnThread(m_thread, [this]() {
                if (m_owner)
                    m_owner->m_transport.reset();
                m_owner.reset();
            });
        }

        void Send(const Utils::ByteArray& data, const std::string& tag)
        {
            TestSupport::OnThread(m_thread, [&]() { m_owner->Send(data, tag); });
        }

        // Waits until what the host's calls posted has run on the owner's thread, and what that
        // posted in turn; and until the host's own thread is idle.
        void Settle()
        {
            m_host->Thread().WaitIdle();
            TestSupport::Flush(m_thread);
            m_host->Thread().WaitIdle();
            TestSupport::Flush(m_thread);
        }

        static Utils::ByteArray Bytes(std::size_t size, std::uint8_t seed)
        {
            const std::vector<std::uint8_t> bytes = HostEmu::MakePacket(size, seed);
            return Utils::ByteArray(bytes.data(), bytes.size());
        }

        TestSupport::RootLogCapture m_log;
        BvLogV2::Log m_ownerLog{BvLogV2::RootNode(), "Owner"};
        iCore::MsgThread m_thread{"Owner"};
        std::unique_ptr<Owner> m_owner;
        HostEmu::Host* m_host = nullptr;
    };
}

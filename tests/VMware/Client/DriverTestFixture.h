#pragma once
// The channel driver in process against the emulated host: the test's thread is the host's entry
// thread, an owner on a message thread of its own takes the driver's transport and records what
// it hears, and the process-wide log is captured.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "BvLogV2/Log.h"
#include "BvLogV2/LogInstance.h"
#include "Host.h"
#include "TestSupport/LlTransportOwner.h"
#include "TestSupport/MsgThreadHelpers.h"
#include "TestSupport/RootLogCapture.h"
#include "TestSupport/WaitHelpers.h"
#include "VMware/Client/ChannelDriver.h"
#include "VdiCommon/ILowLevelTransport.h"
#include "iCore/MsgThread.h"

namespace DriverTest
{
    using Owner = TestSupport::LlTransportOwner;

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

#pragma once
// The channel adapter between a scripted low-level transport and a session in the server role
// playing the remote side, all on one message thread, with the tick driven by the test.
//
// The scripted transport records every packet the adapter sends, answers each with the result the
// test chose (from a message of its own) and hands it to the remote session unless told not to or
// refused (Failed: a write the host never took);
// the remote session's packets reach the adapter as received packets. Channel events are the
// adapter's own OnConnected, called on the thread as the transport would.

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "AppUtils/ConfigTestHelpers.h"
#include "BvLogV2/Log.h"
#include "BvLogV2/LogInstance.h"
#include "RuvirIzedizControl/MbcTransport.h"
#include "SessTranspLayer/IStl2Owner.h"
#include "SessTranspLayer/IStlTransport.h"
#include "SessTranspLayer/StlConnection.h"
#include "TestSupport/RootLogCapture.h"
#include "Utils/ByteArray.h"
#include "VdiCommon/MbcAdapter.h"
#include "iCore/MsgObject.h"
#include "iCore/iCoreTestHelpers.h"

namespace AdapterTest
{
    using Events = std::vector<std::string>;

    // What the scripted transport and the remote session share; used on the thread only.
    struct Wire
    {
        std::vector<Utils::ByteArray> m_sent;
        VdiCommon::SendDataRes m_result = VdiCommon::SendDataRes::Ok;
        std::deque<VdiCommon::SendDataRes> m_nextResults;  // the next packets' results, before m_result
        bool m_deliver = true;  // sent packets reach the remote session
        bool m_holdResults = false;  // results wait in m_heldResults until the test answers them
        std::vector<std::function<void ()>> m_heldResults;
        bool m_started = false;
        VdiCommon::ILowLevelTransportEvents* m_events = nullptr;
        SessTranspLayer::IStlTransport2Owner* m_remote = nullptr;
    };

    class ScriptedTransport : public VdiCommon::ILowLevelTransport, public iCore::MsgObject
    {
    public:
        ScriptedTransport(const VdiCommon::LlEnvToCreate& env, Wire& wire) : iCore::MsgObject(env.m_thread), m_wire(wire)
        {
            m_wire.m_events = &env.m_events;
        }

        ~ScriptedTransport() override { m_wire.m_events = nullptr; }

        void SendPacket(const Utils::ByteArray& data, const VdiCommon::SendResFn& callback) override
        {
            m_wire.m_sent.push_back(data);
            VdiCommon::SendDataRes result = m_wire.m_result;
            if (!m_wire.m_nextResults.empty())
            {
                result = m_wire.m_nextResults.front();
                m_wire.m_nextResults.pop_front();
            }
            if (m_wire.m_holdResults)
                m_wire.m_heldResults.push_back([callback, result]() { callback(result); });
            else
                PutFunctor([callback, result]() { callback(result); });
            if (!m_wire.m_deliver || m_wire.m_remote == nullptr || result == VdiCommon::SendDataRes::Failed)
                return;
            Wire* wire = &m_wire;
            PutFunctor([wire, data]() {
                if (wire->m_remote != nullptr)
                    wire->m_remote->OnDataReceived(data);
            });
        }

        void Start() override { m_wire.m_started = true; }

    private:
        Wire& m_wire;
    };

    // The remote side: a session in the server role; records "Connected", "Data:<size>",
    // "Disc:<cause>" and keeps the data.
    class RemoteSide : public iCore::MsgObject,
                       public SessTranspLayer::IStlTransport,
                       public SessTranspLayer::IStl2Owner
    {
    public:
        RemoteSide(iCore::MsgThread& thread, BvLogV2::Log& log, Wire& wire) : iCore::MsgObject(thread), m_wire(wire)
        {
            SessTranspLayer::StlConnectionParam param;
            param.role = SessTranspLayer::StlConnectionParam::RoleServer;
            m_session = std::make_unique<SessTranspLayer::StlConnection>(param, log, *this, *this);
        }

        ~RemoteSide() override
        {
            m_wire.m_remote = nullptr;
            m_session.reset();
        }

        bool IsConnected() const override { return true; }
        void SetUser(SessTranspLayer::IStlTransport2Owner& user) override { m_wire.m_remote = &user; }
        void Send(const Utils::ByteArray& piece) override
        {
            Wire* wire = &m_wire;
            PutFunctor([wire, piece]() {
                if (wire->m_events != nullptr)
                    wire->m_events->OnDataRecv(piece);
            });
        }

        void Connected(SessTranspLayer::SrcId) override { m_events.push_back("Connected"); }
        void ReceiveData(const Utils::ByteArray& data, SessTranspLayer::SrcId) override
        {
            m_events.push_back("Data:" + std::to_string(data.Size()));
            m_data.push_back(data);
        }
        void Disconnected(SessTranspLayer::DiscCause cause, SessTranspLayer::SrcId) override
        {
            m_events.push_back("Disc:" + cause.ToString());
        }

        SessTranspLayer::StlConnection& Session() { return *m_session; }

        Events m_events;
        std::vector<Utils::ByteArray> m_data;

    private:
        Wire& m_wire;
        std::unique_ptr<SessTranspLayer::StlConnection> m_session;
    };

    // The adapter's owner: records "State:<name>" (" (inside create)" when heard during the
    // factory call), "Data:<size>" and "Drained", and keeps the data.
    class Owner : public RuvirIzedizControl::IMbcTranspEvents
    {
    public:
        void OnStateChanged() override
        {
            const std::string name = m_transport ? m_transport->GetState().m_state.ToString() : "?";
            m_events.push_back("State:" + name + (m_inCreate ? " (inside create)" : ""));
        }
        void OnRecvData(const Utils::ByteArray& data) override
        {
            m_events.push_back("Data:" + std::to_string(data.Size()));
            m_data.push_back(data);
        }
        void OnSendBacklogDrained() override { m_events.push_back("Drained"); }

        std::unique_ptr<RuvirIzedizControl::IMbcTransp> m_transport;
        bool m_inCreate = false;
        Events m_events;
        std::vector<Utils::ByteArray> m_data;
    };

    struct AdapterOptions
    {
        bool m_isServer = false;
        boost::optional<std::size_t> m_cap;
        bool m_autoReconnect = false;
        std::string m_config;  // config.ini text
        bool m_noTransport = false;
    };

    class AdapterFixture : public ::testing::Test
    {
    protected:
        ~AdapterFixture() override
        {
            Run([this]() {
                m_owner.m_transport.reset();
                m_remote.reset();
            });
        }

        void Create(const AdapterOptions& options = AdapterOptions())
        {
            m_file = std::make_unique<AppUtilsTest::ConfigFile>(options.m_config);
            const AppUtils::AppConfig& config = m_file->Load();
            Run([&]() {
                m_remote = std::make_unique<RemoteSide>(m_thread, m_remoteLog, m_wire);
                VdiCommon::LlCreateFn create;
                if (options.m_noTransport)
                    create = [](const VdiCommon::LlEnvToCreate&) { return std::unique_ptr<VdiCommon::ILowLevelTransport>(); };
                else
                    create = [this](const VdiCommon::LlEnvToCreate& env) {
                        return std::make_unique<ScriptedTransport>(env, m_wire);
                    };
                const VdiCommon::MbcAdapterEnv env{m_thread, m_parent, options.m_isServer, m_owner, create,
                                                   options.m_cap, options.m_autoReconnect, &config};
                m_owner.m_inCreate = true;
                m_owner.m_transport = VdiCommon::CreateTransport(env);
                m_owner.m_inCreate = false;
            });
            Settle();
        }

        void Run(const std::function<void ()>& fn) { iCoreTest::OnThread(m_thread, fn); }

        void Settle()
        {
            for (int i = 0; i < 10; ++i)
                iCoreTest::Flush(m_thread);
        }

        void Advance(std::uint32_t ms)
        {
            m_tick.Advance(ms);
            ASSERT_TRUE(iCoreTest::TimerPass(m_thread));
            Settle();
        }

        // A channel event, as the low-level transport posts it. A channel that goes down is gone
        // for the remote side too: its session ends.
        void Channel(bool up, std::size_t size = 1600)
        {
            Run([&]() {
                m_wire.m_events->OnConnected(up, size);
                if (!up && m_wire.m_remote != nullptr)
                    m_wire.m_remote->OnError(L"channel down");
            });
            Settle();
        }

        RuvirIzedizControl::IMbcTransp& Transport() { return *m_owner.m_transport; }

        std::size_t Lines(const std::string& fragment) const { return m_capture.Count(fragment); }

        iCoreTest::FakeTick m_tick{700000};
        TestSupport::RootLogCapture m_capture;
        iCore::MsgThread m_thread{"Adapter"};
        BvLogV2::Log m_parent{BvLogV2::RootNode(), "AdapterTest", true};
        BvLogV2::Log m_remoteLog{BvLogV2::RootNode(), "Remote", true};
        std::unique_ptr<AppUtilsTest::ConfigFile> m_file;
        Wire m_wire;
        Owner m_owner;
        std::unique_ptr<RemoteSide> m_remote;
    };
}

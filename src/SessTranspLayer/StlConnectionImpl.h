#pragma once
// The engine behind a StlConnection: one session at a time over an IStlTransport, in the client or
// the server role, as a table-driven state machine.
//
// The client opens a session with cmdConnect, pings while connected and starts a new session after
// every fault; the server accepts cmdConnect, answers pings and watches them. A ping or connect
// attempt the transport has no room for goes once it has; a client whose pings find no room for
// the server's whole watch ends its session itself when that watch must have run out. Both carry
// cmdData cut into transport pieces, number and check every packet, bound every wait with a timer
// and end every session with a DiscCause told to the owner. The receive path is in
// StlConnectionImplRx.cpp.
//
// A message object of the thread that creates it; everything runs there and takes no lock. Events
// raised from inside a state-machine action are posted; transport callbacks and timers feed the
// machine at once.

#include <cstdint>
#include <memory>
#include <string>

#include <boost/shared_ptr.hpp>

#include "BvLogV2/Log.h"
#include "SessTranspLayer/IStlTransport.h"
#include "SessTranspLayer/StlCmd.h"
#include "SessTranspLayer/StlStats.h"
#include "SessTranspLayer/StlTypes.h"
#include "Utils/ByteArray.h"
#include "Utils/Fsm.h"
#include "iCore/MsgObject.h"

namespace iCore { class MsgTimerEx; }

namespace SessTranspLayer
{
    class IStl2Owner;
    class SessionEnv;
    class StlPacket;
    struct Session;
    struct ParseResult;

    class StlConnectionImpl : public IStlTransport2Owner, public iCore::MsgObject
    {
    public:
        BV_SMART_ENUM_SEQ(St,
                          stInitialCli,      // client: no session
                          stInitialSrv,      // server: no session, waiting for cmdConnect
                          stWaitConnected,   // client: cmdConnect sent
                          stConnected,       // session established
                          stWaitDisc,        // cmdDisc sent, waiting for cmdDisconnected
                          stWaitTranspCli);  // client: no session, waiting for the transport

        class EvBase : public Utils::FsmBaseEvent {};
        class EvConnectCmd : public EvBase {};
        class EvWaitTranspCmd : public EvBase {};
        class EvDiscUserCmd : public EvBase {};
        class EvConnectPackCmd : public EvBase {};
        class EvConnected : public EvBase {};
        class EvDiscPackCmd : public EvBase {};
        class EvDisconected : public EvBase {};
        class EvPing : public EvBase {};
        class EvPong : public EvBase {};

        class EvErr : public EvBase
        {
        public:
            explicit EvErr(DiscCause cause) : m_cause(cause) {}
            std::wstring ToLogString() const override;  // "EvErr cause: <name>"
            bool IsEvError() const override { return true; }

            const DiscCause m_cause;
        };

        // Fed at once, never posted: it refers to the received packet's data.
        class EvRxData : public EvBase
        {
        public:
            explicit EvRxData(const Utils::ByteArray& data) : m_data(data) {}
            const Utils::ByteArray& m_data;
        };

        // Fatal unless param.IsValid().
        StlConnectionImpl(const StlConnectionParam& param, BvLogV2::Log& log, IStl2Owner& owner,
                          IStlTransport& transport);
        ~StlConnectionImpl() override;

        void Connect();
        void Disconnect();
        void ExpectStalePeerSession() { m_stalePeerSession = true; }
        void Send(const Utils::ByteArray& data);
        bool IsConnected() const;
        StlStats GetStats() const { return m_stats; }
        SrcId GetSrcId() const { return m_srcId; }
        Utils::ByteArray GetRawPacketToSend(const Utils::ByteArray& data);
        St::EnumType GetState() const { return m_fsm.GetState(); }

        // IStlTransport2Owner
        void OnConnected() override;
        void OnDataReceived(const Utils::ByteArray& data) override;
        void OnError(const std::wstring& text) override;
        void OnRoomForOwnPacket() override;

    private:
        using Fsm = Utils::Fsm<EvBase, St::EnumType>;

        static std::string StateName(St::EnumType s);
        bool IsClientMode() const { return m_param.role == StlConnectionParam::RoleClient; }
        void InitFsm();
        void InitClientRows();
        void InitServerRows();

        // Feeding events.
        void AsyncFsmEvent(const boost::shared_ptr<EvBase>& ev);
        void OnAsyncFsmEvent(boost::shared_ptr<EvBase> ev);
        void DoEvent(const EvBase& ev);  // logs it, then feeds it at once
        void ErrAtOnce(DiscCause cause);
        void FsmNoEvent(const EvBase& ev);
        void FsmChangeState(St::EnumType oldState, St::EnumType newState);

        // Actions.
        void Nop(const EvBase&) {}
        void StartCliSession(const EvBase&);
        void CliConnected(const EvBase&);
        void SrvConnected(const EvBase&);
        void SrvSendPong_UpdateTimeout(const EvBase&);
        void BeginDiscFlow(const EvBase&);
        void DiscByRemote(const EvBase&);
        void CorrectCloseSession(const EvBase&);
        void ProcessRxData(const EvRxData& ev);
        void CloseSession(const EvErr& ev);
        void CliRestartOrRetrySession(const EvErr& ev);

        // Session helpers.
        void BeginDiscFlow();
        void CliStartPing();
        void SendPing();
        void SendConnect();
        bool OwnPacketWaits() const;  // a withheld ping, or connect copies, wait for room
        void SrvStartWatchPingRx();
        void OnPingWatchTimeout();
        // The client's reckoning of the server's ping watch (StlConnectionImpl.cpp).
        std::int64_t PeerWatchMs() const;
        bool PeerWatchOver() const;
        void OwnPacketWritten();
        void WatchWithheldPing();
        void PeerWatchRanOut();
        void AsyncNotifyConnected();
        void NotifyConnected(std::uint64_t serial);
        void CloseSessionImpl(DiscCause cause);
        void CreateSession(std::uint32_t id);

        // Sending.
        void SendCmd(StlCmd::EnumType cmd, const Utils::ByteArray& data = Utils::ByteArray());
        void StartReplyTimer(StlCmd::EnumType cmd);  // when cmd has a reply
        Utils::ByteArray BuildPacket(StlCmd::EnumType cmd, const Utils::ByteArray& data, bool trace);
        void SegSend2Transport(const Utils::ByteArray& packet);
        void OnReplyTimeout();

        // Receive path.
        // How long an incomplete packet may wait, or -1 for no limit.
        std::int32_t FragmentationTimeoutMs() const;
        void UpdateFragmentationTimer();
        void StartFragmentationTimer(std::int32_t ms);
        void OnFragmentationTimer();
        void FragmentationTimeout(std::int32_t ms);
        void ProcessPacket(const StlPacket& p);
        bool VerifyPacket(const StlPacket& p);
        bool CliPrcInitialPacket(const StlPacket& p);
        bool SrvPrcInitialPacket(const StlPacket& p);
        void CreateCurrSession();
        void Packet2Event(const StlPacket& p);

        const StlConnectionParam m_param;
        const SrcId m_srcId;
        IStl2Owner& m_owner;
        IStlTransport& m_transport;
        StlStats m_stats;
        BvLogV2::Log m_log;
        const BvLogV2::Tag m_tagPacket;
        const BvLogV2::Tag m_tagState;
        const BvLogV2::Tag m_tagFsmEv;
        const BvLogV2::Tag m_tagFsmWarning;
        const BvLogV2::Tag m_tagFsmErr;
        Fsm m_fsm;
        std::unique_ptr<Session> m_currSession;
        std::uint64_t m_sessionSerial = 0;
        bool m_stalePeerSession = false;  // the next session's cmdConnect goes twice (ExpectStalePeerSession)
        std::unique_ptr<SessionEnv> m_env;
        std::unique_ptr<iCore::MsgTimerEx> m_fragTimer;
        std::int64_t m_lastIncompleteMs = 0;  // steady clock at the last chunk that left a packet incomplete
    };
}

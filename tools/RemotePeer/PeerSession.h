#pragma once
// The remote peer's session and its traffic, on the peer's message thread: a session transport
// connection in the server role over the emulated host's channel, the frames it exchanges with
// the stand-in media module, and the transfer that runs (one at a time).
//
// Created, used and destroyed on one message thread. WritesWaiting may be called from any thread
// (the plug-in's writes, through the host's write tap); packets to the plug-in are posted to the
// host's thread.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "BvLogV2/Log.h"
#include "Host.h"
#include "PeerStatus.h"
#include "RelayFrames.h"
#include "SessTranspLayer/IStl2Owner.h"
#include "SessTranspLayer/IStlTransport.h"
#include "SessTranspLayer/StlConnection.h"
#include "Utils/ByteArray.h"
#include "iCore/MsgObject.h"

namespace RemotePeer
{
    class PeerSession : public iCore::MsgObject,
                        public SessTranspLayer::IStlTransport,
                        public SessTranspLayer::IStl2Owner
    {
    public:
        PeerSession(iCore::MsgThread& thread, HostEmu::Host& host, PeerStatus& status, std::size_t chunkSize,
                    std::size_t window, bool progress);
        ~PeerSession() override;

        // The host keeps bytes the plug-in wrote to the channel; any thread, once per burst (the
        // host's write tap). One message on the peer's thread takes every write that came.
        void WritesWaiting();
        // Takes every write that came so far now, on the peer's thread.
        void TakeWrites() { OnWire(); }

        // Transfers; each replaces the one before.
        void StartBoth(std::uint64_t bytes);
        // 'toModule' bytes to the module and 'fromModule' from it at once, the module sending
        // as fast as its socket takes them, with no window ("blast").
        void StartBlast(std::uint64_t fromModule, std::uint64_t toModule);
        // 'rounds' echoes of 'bytes' each, one after another: each starts on the peer's thread
        // when the echo before it is back.
        void StartEcho(std::uint64_t bytes, std::uint64_t rounds = 1);
        void StartFlood(std::uint64_t bytes);
        void SendCommand(const std::string& text);
        std::string Stats() const;
        // Data packets of the plug-in that began to arrive while the peer had no session: relayed
        // into a session the peer had ended (its ping watch ran out), as the peer then drops them.
        std::uint64_t DataAfterEnd() const { return m_dataAfterEnd; }

        // IStlTransport
        bool IsConnected() const override { return true; }
        void SetUser(SessTranspLayer::IStlTransport2Owner& user) override { m_user = &user; }
        void Send(const Utils::ByteArray& piece) override;

        // IStl2Owner
        void Connected(SessTranspLayer::SrcId id) override;
        void ReceiveData(const Utils::ByteArray& data, SessTranspLayer::SrcId id) override;
        void Disconnected(SessTranspLayer::DiscCause cause, SessTranspLayer::SrcId id) override;

    private:
        struct Direction
        {
            std::uint64_t m_total = 0;
            std::uint64_t m_done = 0;   // sent (to the module) or received (from it)
            std::uint64_t m_acked = 0;  // confirmed by the other end
            std::unique_ptr<Relay::ByteStream> m_stream;
            bool m_finished = false;
        };

        enum class Mode { None, Both, Echo, Flood };

        void OnWire();
        void Begin(Mode mode, const char* kind, std::uint64_t toBytes, std::uint64_t fromBytes, std::uint64_t rounds = 1);
        void SendEchoRound();
        void SendFrame(const std::vector<std::uint8_t>& frame);
        bool SendDataFrame(std::size_t size);
        bool CanSend();
        void FrameAdded();
        void FlushFrames();
        void OnFrame(const Relay::Frame& frame);
        void OnData(const Relay::Frame& frame);
        void OnReport(const std::string& text);
        void Pump();
        void PumpFlood();
        void EndFlood();
        void Fail(const std::string& error);
        void CheckFinished();
        void Progress();

        HostEmu::Host& m_host;
        PeerStatus& m_status;
        const std::size_t m_chunkSize;
        const std::size_t m_window;
        const bool m_progress;
        BvLogV2::Log m_log;
        SessTranspLayer::IStlTransport2Owner* m_user = nullptr;
        std::unique_ptr<SessTranspLayer::StlConnection> m_stl;
        Relay::FrameParser m_parser;
        std::vector<std::uint8_t> m_outFrames;  // frames not handed to the session yet

        Mode m_mode = Mode::None;
        Direction m_to;    // to the module
        Direction m_from;  // from the module
        bool m_reportAsked = false;
        int m_progressStep = 0;
        // Packets handed to the host's thread and not delivered yet.
        struct HostOutbox
        {
            std::mutex m_mutex;
            std::vector<Utils::ByteArray> m_packets;
            bool m_posted = false;  // a delivering task waits on the host's thread
        };

        std::shared_ptr<std::atomic<int>> m_hostBacklog = std::make_shared<std::atomic<int>>(0);
        std::shared_ptr<HostOutbox> m_hostOutbox = std::make_shared<HostOutbox>();
        std::uint64_t m_seed = 1;
        std::uint64_t m_echoRoundsLeft = 0;  // after the running one
        std::uint64_t m_echoedBefore = 0;    // bytes of the rounds done

        // What OnWire works through; its emptied buffers go back to the host for the next burst.
        HostEmu::WrittenBytes m_wireTaken;
        std::uint64_t m_dataAfterEnd = 0;
    };
}

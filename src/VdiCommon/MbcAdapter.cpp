#include "VdiCommon/MbcAdapter.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include <boost/bind/bind.hpp>
#include <fmt/format.h>

#include "AppUtils/Base/AppConfig.h"
#include "AppUtils/Base/AppConfigInstance.h"
#include "BvLogV2/Log.h"
#include "BvLogV2/LogInstance.h"
#include "ESS/ErrorsSubsystem.h"
#include "Platform/PlatformTime.h"
#include "SessTranspLayer/IStl2Owner.h"
#include "SessTranspLayer/IStlTransport.h"
#include "SessTranspLayer/StlConnection.h"
#include "SessTranspLayer/StlPacket.h"
#include "Utils/ByteArray.h"
#include "Utils/ByteArrayPool.h"
#include "Utils/LexicalCast.h"
#include "Utils/StringUtils.h"
#include "VdiCommon/HostQuietWatch.h"
#include "VdiCommon/LogRate.h"
#include "VdiCommon/PacketLossEmulator.h"
#include "VdiCommon/SendBacklog.h"
#include "iCore/MsgObject.h"
#include "iCore/MsgThread.h"
#include "iCore/MsgTimerEx.h"

namespace VdiCommon
{
    namespace
    {
        using RuvirIzedizControl::MbcTranspState;
        using RuvirIzedizControl::TranspState;
        using SessTranspLayer::DiscCause;
        using SessTranspLayer::SrcId;

        constexpr int c_respTimeoutMs = 8000;
        constexpr int c_pingIntervalMs = 12000;
        constexpr int c_fragmentTimeoutMs = 1200;
        // A channel that failed while writes waited carries data again no sooner than this after
        // the failure: the peer has dropped by then a packet the refused writes left incomplete
        // (after its fragmentation time-out), which would otherwise swallow the next connect.
        constexpr std::uint32_t c_recoverDelayMs = c_fragmentTimeoutMs + 300;
        // The packet size the configuration may set at least: one session header, so that the
        // session's own packets (ping, connect, disconnect) are one write each.
        constexpr std::size_t c_minConfiguredPacketSize = SessTranspLayer::StlPacket::c_headerSize;
        constexpr std::size_t c_traceBytes = 16;
        // Buffers of the packets' copies kept for reuse: the transport copies a packet at once
        // (an untraced packet is free again when SendPacket returns), so a few serve.
        constexpr std::size_t c_sendBuffers = 8;

        std::string Hex(std::uint64_t id) { return fmt::format("{0:#x}", id); }

        class MbcAdapter : public iCore::MsgObject,
                           public RuvirIzedizControl::IMbcTransp,
                           public SessTranspLayer::IStl2Owner,
                           public SessTranspLayer::IStlTransport,
                           public ILowLevelTransportEvents
        {
        public:
            explicit MbcAdapter(const MbcAdapterEnv& env)
                : iCore::MsgObject(env.m_thread), m_log(env.m_log, "MbcAdapter"), m_isServer(env.m_isServer),
                  m_packetSizeCap(env.m_packetSizeCap), m_events(env.m_events),
                  m_config(env.m_config != nullptr ? *env.m_config : AppUtils::AppConfigInstance()),
                  m_lossEmulator(m_log, &m_config), m_autoReconnect(env.m_autoReconnect), m_quietTimer(env.m_thread),
                  m_recoverTimer(env.m_thread), m_stallTimer(env.m_thread), m_markLineTimer(env.m_thread)
            {
                ESS_ASSERT(env.m_createFn);
                ESS_ASSERT(!m_packetSizeCap || *m_packetSizeCap > 0);
                m_transport = env.m_createFn(LlEnvToCreate{env.m_thread, env.m_log, *this});
                if (!m_transport)
                {
                    m_log.Add(*BvLogV2::g_info, "Cannot create low level transport");
                    SetState(TranspState::FatalError, true);
                    return;
                }
                m_log.Add(*BvLogV2::g_info, "Starting low level transport; is server {}, auto-reconnect {}", m_isServer,
                          m_autoReconnect);
                m_transport->Start();
            }

            // A mark line left out is written as the relay stops.
            ~MbcAdapter() override { FlushMarkLine(true); }

            // ---- IMbcTransp (the owner) ---------------------------------------------------------

            void SendData(const Utils::ByteArray& data) override
            {
                if (!m_session)
                {
                    m_log.Add(*BvLogV2::g_warning, "Try to SendData to a IMbcTransp that is not created");
                    return;
                }
                if (!m_session->IsConnected())
                {
                    m_log.Add(*BvLogV2::g_warning, "Try to SendData to a IMbcTransp that in not connected state");
                    return;
                }
                m_session->Send(data);
            }

            MbcTranspState GetState() const override
            {
                MbcTranspState state = m_state;
                if (m_session)
                    state.m_details = Utils::LocaleStringToUnicode(m_session->GetStats().ToString());
                return state;
            }

            // The packets whose result has not come back are above the high-water mark.
            bool SendBacklogFull() const override { return m_backlog.Full(); }

            // The bytes of 'size' whose packets (a session header, cut into packets of the
            // channel's size) fit below the hold mark; fewer than 'size' begin a full period.
            std::size_t SendRoomFor(std::size_t size) override
            {
                if (!m_session || !m_session->IsConnected() || m_maxPacketSize == 0)
                    return size;  // SendData drops it
                const std::size_t header = SessTranspLayer::StlPacket::c_headerSize;
                const std::size_t packets = (header + size + m_maxPacketSize - 1) / m_maxPacketSize;
                // The bytes of one packet: the channel's size, or all of a smaller piece of data.
                const std::size_t room = m_backlog.Room(std::min(m_maxPacketSize, header + size));
                if (packets <= room)
                    return size;
                if (m_backlog.Hold(Now()) & SendBacklog::Began)
                    ArmStallCheck();
                const std::size_t roomBytes = room * m_maxPacketSize;
                return roomBytes > header ? roomBytes - header : 0;
            }

            void Disconnect(bool restart) override
            {
                if (!m_session)
                {
                    m_log.Add(*BvLogV2::g_warning, "Try to Disconnect when there is no stlConnection");
                    return;
                }
                m_log.Add(*BvLogV2::g_info, "Disconnect by command");
                m_restartRequested = restart;
                m_session->Disconnect();
            }

            // ---- IStl2Owner (the session) -------------------------------------------------------

            void Connected(SrcId id) override
            {
                m_log.Add(*BvLogV2::g_info, "Connected: {}", Hex(id.Value()));
                m_reconnectIndex = 0;
                SetState(TranspState::Connected, false);
            }

            void ReceiveData(const Utils::ByteArray& data, SrcId id) override
            {
                m_log.Add(*BvLogV2::g_info, "ReceiveData, size: {}, id: {}", data.Size(), HexId(id));
                m_events.OnRecvData(data);
            }

            void Disconnected(DiscCause cause, SrcId id) override
            {
                m_log.Add(*BvLogV2::g_info, "Disconnected: {}, cause: {}", Hex(id.Value()), cause.ToString());
                SetState(TranspState::Disconnected, false);
                if (m_restartRequested || m_autoReconnect)
                    ScheduleReconnect();
            }

            // ---- IStlTransport (the session's packets) -----------------------------------------

            bool IsConnected() const override { return m_channelUp && !m_channelFailed; }

            // The session's ping and connect attempts wait while the writes waiting at the host
            // leave only the room kept for the packets that cannot wait.
            bool RoomForOwnPacket() const override { return m_backlog.RoomForOwnPacket(); }

            void SetUser(SessTranspLayer::IStlTransport2Owner& owner) override
            {
                ESS_ASSERT(!IsStlTransport2OwnerSet());
                m_pIStlTransp2Owner = &owner;
            }

            void Send(const Utils::ByteArray& data) override
            {
                ESS_ASSERT(!data.IsNull());
                ESS_ASSERT(!data.IsEmpty());
                ESS_ASSERT(data.Size() <= m_maxPacketSize);
                if (TracePackets())
                    m_log.Add(m_packetTag, "Packet to send [{}] {{ {} }}", data.Size(), data.ToString(c_traceBytes));
                // A copy of its own: the session may reuse its buffer while the packet is in flight.
                // The copy's buffer, of the packet size, is reused once nothing holds it any more.
                const Utils::ByteArray packet = m_sendBuffers.Copy(data.GetData(), data.Size(), m_maxPacketSize);
                // Counted before it goes: the transport answers every packet from a message of its own.
                CountSent(packet.Size());
                // The result keeps the packet only to trace it: untraced, the callback holds just
                // this adapter, which it stores in place (no allocation per packet).
                if (!TracePackets())
                {
                    m_transport->SendPacket(packet, [this](const SendDataRes& result) {
                        OnSendPacketRes(result, Utils::ByteArray());
                    });
                    return;
                }
                m_transport->SendPacket(packet, boost::bind(&MbcAdapter::OnSendPacketRes, this,
                                                            boost::placeholders::_1, packet));
            }

            // ---- ILowLevelTransportEvents (the channel) ----------------------------------------

            void OnConnected(bool connected, std::size_t maxPacketSize) override
            {
                const std::size_t size = PacketSize(maxPacketSize);
                m_log.Add(*BvLogV2::g_info, "LL transport event {}, maxPackSz: {}{}", connected ? "EvTrConn" : "EvTrDisc",
                          size, size != maxPacketSize ? " (tweaked)" : "");
                if (connected == m_channelUp)
                {
                    m_log.Add(*BvLogV2::g_warning, "Double LL transport event!");
                    return;
                }
                m_channelUp = connected;
                if (connected)
                {
                    m_channelFailed = false;  // up again: no failure of the channel's past holds it back
                    SetupStlConnection(size);
                }
                if (!IsStlTransport2OwnerSet())
                {
                    m_log.Add(*BvLogV2::g_error, "IStlTransportOwner not set. Low level transport event is lost");
                    return;
                }
                if (connected)
                {
                    GetStlTransport2Owner().OnConnected();
                    return;
                }
                GetStlTransport2Owner().OnError(L"MbcLowLevelTransportEvents disc");
                m_channelFailed = true;
                m_failedWhileWaiting = false;  // the channel's own events say when it is back
            }

            void OnDataRecv(const Utils::ByteArray& data) override
            {
                if (data.IsNull() || data.IsEmpty())
                {
                    m_log.Add(*BvLogV2::g_warning, "OnDataRecv ignored, data is empty");
                    return;
                }
                if (TracePackets())
                    m_log.Add(m_packetTag, "Packet received [{}] {{ {} }}", data.Size(), data.ToString());
                if (!IsStlTransport2OwnerSet())
                {
                    m_log.Add(*BvLogV2::g_warning, "OnDataRecv ignored, m_pIStlTransp2Owner = 0");
                    return;
                }
                if (m_lossEmulator.Active() && m_lossEmulator.DropPacketImpl(data))
                    return;
                GetStlTransport2Owner().OnDataReceived(data);
            }

        private:
            bool TracePackets() const { return m_log.Active(m_packetTag.Level()); }

            // The id's text, kept while the same id comes again (every payload of a session).
            const std::string& HexId(SrcId id)
            {
                if (m_hexIdText.empty() || m_hexId != id)
                {
                    m_hexId = id;
                    m_hexIdText = Hex(id.Value());
                }
                return m_hexIdText;
            }

            bool IsStlTransport2OwnerSet() const { return m_pIStlTransp2Owner != nullptr; }

            SessTranspLayer::IStlTransport2Owner& GetStlTransport2Owner()
            {
                ESS_ASSERT(m_pIStlTransp2Owner);
                return *m_pIStlTransp2Owner;
            }

            // The channel's size, lowered by the cap and by a usable configured maximum.
            std::size_t PacketSize(std::size_t channelSize)
            {
                std::size_t size = channelSize;
                if (m_packetSizeCap && *m_packetSizeCap < size)
                    size = *m_packetSizeCap;
                const std::size_t configured = ConfiguredMaxPacketSize();
                if (configured > 0 && configured < size)
                    size = configured;
                return size;
            }

            // "MbcAdapterMaxPacketSize", 0 when absent; a value that does not convert, 0, or one
            // below a session header (a negative one too) is logged and ignored.
            std::size_t ConfiguredMaxPacketSize()
            {
                const boost::optional<std::string> text = m_config.GetRawValue("MbcAdapterMaxPacketSize");
                if (!text)
                    return 0;
                try
                {
                    // Signed: an unsigned conversion would take "-1" for the largest size.
                    const long value = LexicalCast<long>(*text);
                    if (value == 0)
                    {
                        m_log.Add(*BvLogV2::g_error, "MbcAdapterMaxPacketSize 0 is ignored");
                        return 0;
                    }
                    if (value >= static_cast<long>(c_minConfiguredPacketSize))
                        return static_cast<std::size_t>(value);
                    m_log.Add(*BvLogV2::g_error, "MbcAdapterMaxPacketSize {} is ignored: below {}", value,
                              c_minConfiguredPacketSize);
                    return 0;
                }
                catch (const BadLexicalCast& e)
                {
                    m_log.Add(*BvLogV2::g_error, L"MbcAdapterMaxPacketSize is ignored: {}", e.getTextMessage());
                }
                return 0;
            }

            void SetupStlConnection(std::size_t maxPackSize)
            {
                ESS_ASSERT(maxPackSize > 0);
                if (maxPackSize == m_maxPacketSize)
                {
                    m_log.Add(*BvLogV2::g_info, "SetupStlConnection ignored because packet size is not changed");
                    return;
                }
                m_log.Add(*BvLogV2::g_info, "Init StlConnection on {}, maxPacketSize: {}, respTimeout: {}",
                          m_isServer ? "Server" : "Client", maxPackSize, c_respTimeoutMs);
                SessTranspLayer::StlConnectionParam param;
                param.role = m_isServer ? SessTranspLayer::StlConnectionParam::RoleServer
                                        : SessTranspLayer::StlConnectionParam::RoleClient;
                param.maxPacketSize = maxPackSize;
                param.respTimeout = c_respTimeoutMs;
                param.pingIntervalMs = c_pingIntervalMs;
                param.useFragmentationTimeout = true;
                param.fragmentationTimeoutMs = c_fragmentTimeoutMs;
                m_pIStlTransp2Owner = nullptr;
                // The session sends while it is built: the size and the buffers must be in place
                // first. Packets in flight keep the old buffers as long as they need them.
                m_maxPacketSize = maxPackSize;
                m_sendBuffers = Utils::ByteArrayPool(c_sendBuffers, maxPackSize);
                auto session = std::make_unique<SessTranspLayer::StlConnection>(param, m_log, *this, *this);
                m_session = std::move(session);  // the old session goes after the new one exists
            }

            void SetState(TranspState state, bool posted)
            {
                if (state == m_state.m_state)
                    return;
                m_log.Add(*BvLogV2::g_info, "State changed from: {}, to: {}", m_state.m_state.ToString(), state.ToString());
                m_state.m_state = state;
                m_state.m_text = Utils::LocaleStringToUnicode(state.ToString());
                if (posted)
                    PutFunctor([this]() { m_events.OnStateChanged(); });
                else
                    m_events.OnStateChanged();
            }

            void ScheduleReconnect()
            {
                const int delay = m_reconnectDelays[m_reconnectIndex];
                if (m_reconnectIndex + 1 < m_reconnectDelays.size())
                    ++m_reconnectIndex;
                m_restartRequested = false;
                m_log.Add(*BvLogV2::g_info, "Trying to reconnect in {} ms", delay);
                PutFunctor(
                    [this]() {
                        if (m_session)
                            m_session->Connect();
                    },
                    delay, false);
            }

            // packet: null when it was sent untraced.
            void OnSendPacketRes(const SendDataRes& result, const Utils::ByteArray& packet)
            {
                HandleSendResult(result, packet);
                // The owner may send again from here.
                CountAnswered();
                OfferRoomForOwnPacket();
            }

            // A result may have made room for a ping or connect attempt the session withheld (it
            // looks only when one waits): it goes now, not at its next period.
            void OfferRoomForOwnPacket()
            {
                if (IsStlTransport2OwnerSet() && RoomForOwnPacket())
                    GetStlTransport2Owner().OnRoomForOwnPacket();
            }

            // ---- the send backlog (SendBacklog.h) ----------------------------------------------

            static std::uint32_t Now() { return static_cast<std::uint32_t>(Platform::GetSteadyTickMs()); }

            void CountSent(std::size_t bytes)
            {
                const std::uint32_t now = Now();
                if (m_backlog.Sent(now, bytes) & SendBacklog::Began)
                    ArmStallCheck();
                if (m_backlog.Count() != 1)
                    return;
                m_quiet.Progress(now);  // the first write that waits
                if (!m_quietTimer.IsActive())
                    ArmQuietCheck();
            }

            void CountAnswered()
            {
                const std::uint32_t now = Now();
                const std::size_t waiting = m_backlog.Count();
                const unsigned turn = m_backlog.Answered(now);
                m_quiet.Progress(now);
                RecoverWhenDrained();
                TellTurn(turn, waiting);
            }

            // While the backlog is full or probes: a check when SendBacklog says it is next due; one
            // due now runs after the timer's shortest wait, a millisecond (a timer refuses 0).
            void ArmStallCheck()
            {
                const int delay = std::max(1, static_cast<int>(m_backlog.StallCheckIn(Now())));
                m_stallTimer.Start([this]() { CheckStall(); }, delay, false);
            }

            void CheckStall()
            {
                if (!m_backlog.Full() && !m_backlog.Probing())
                    return;
                const std::size_t waiting = m_backlog.Count();
                TellTurn(m_backlog.Stall(Now()), waiting);
                if (m_backlog.Full() || m_backlog.Probing())
                    ArmStallCheck();
            }

            // A step's turn: a mark changed (a line), the hold began (its check) or ended (the owner
            // is told). 'waiting': the count before the step.
            void TellTurn(unsigned turn, std::size_t waiting)
            {
                if (turn & SendBacklog::Raised)
                    MarkLine(fmt::format("No write completed for {} ms with {} waiting at the host: data goes on up to {} "
                                         "bytes waiting ({})",
                                         m_quiet.QuietMs(Now()), waiting, m_backlog.Allowance(), KeptShown()));
                if (turn & SendBacklog::Beyond)
                    TellBeyond();
                if (turn & SendBacklog::Slow)
                    m_log.Add(*BvLogV2::g_warning,
                              "What waits at the host ({} bytes) is more than the link carries before a ping's reply "
                              "is due ({}); data goes on",
                              m_backlog.Pace().Waiting(), RateShown());
                if (turn & SendBacklog::Learnt)
                    MarkLine(fmt::format("The host completed writes only once {} bytes waited, twice: data is held above "
                                         "{} bytes waiting",
                                         m_backlog.Need(), m_backlog.Allowance()));
                else if (turn & SendBacklog::Lowered)
                    MarkLine(fmt::format("Writes complete again: data is held above {} bytes waiting",
                                         m_backlog.Allowance()));
                if (turn & (SendBacklog::Began | SendBacklog::Raised))
                    ArmStallCheck();
                if (turn & SendBacklog::Ended)
                    EndFullPeriod();
            }

            // A probe went past what the link carries before a ping's reply is due, or to the top
            // mark: the host's need against the link's rate.
            void TellBeyond()
            {
                m_log.Add(*BvLogV2::g_warning,
                          "The host completes nothing with {} writes ({} bytes) waiting: more than the link carries "
                          "before a ping's reply is due ({}); data goes on, up to {} writes",
                          m_backlog.Count(), m_backlog.Pace().Waiting(), RateShown(), SendBacklog::c_topMark);
            }

            // What is kept for, as the stall line tells it.
            std::string KeptShown() const
            {
                const std::uint64_t rate = m_backlog.KeptRate();
                return rate == 0 ? std::string("no pace shown yet")
                                 : fmt::format("half a second kept of {} bytes a second", rate);
            }

            // The link's rate as the lines tell it.
            std::string RateShown() const
            {
                const std::uint64_t rate = m_backlog.Pace().LinkRate();
                return rate == 0 ? std::string("no rate shown yet") : fmt::format("{} bytes a second", rate);
            }

            // Every change of the hold mark has a line, at most one a second: one left out is written
            // when its second ends (the last left out, counting the others), or when the adapter goes.
            void MarkLine(std::string text)
            {
                const std::uint32_t now = Now();
                if (m_markLines.Allow(now))
                {
                    m_log.Add(*BvLogV2::g_info, "{}{}", text, m_markLines.LeftOutText());
                    return;
                }
                m_markLineLeftOut = std::move(text);
                if (!m_markLineTimer.IsActive())
                    m_markLineTimer.Start([this]() { FlushMarkLine(false); },
                                          static_cast<int>(m_markLines.PendingDueIn(now)), false);
            }

            void FlushMarkLine(bool stopping)
            {
                const std::uint32_t now = Now();
                if (stopping ? m_markLines.FlushNow() : m_markLines.Flush(now))
                {
                    m_log.Add(*BvLogV2::g_info, "{}{}", m_markLineLeftOut, m_markLines.LeftOutText());
                    return;
                }
                if (m_markLines.Pending())
                    m_markLineTimer.Start([this]() { FlushMarkLine(false); },
                                          static_cast<int>(m_markLines.PendingDueIn(now)), false);
            }

            // While writes wait: a check at the time the host's silence may be worth a warning.
            void ArmQuietCheck()
            {
                m_quietTimer.Start([this]() { CheckQuiet(); }, static_cast<int>(m_quiet.CheckIn(Now())), false);
            }

            void CheckQuiet()
            {
                if (m_backlog.Count() == 0)
                    return;  // the next write that waits looks again
                const std::uint32_t now = Now();
                if (m_quiet.Due(now))
                    m_log.Add(*BvLogV2::g_warning,
                              "The host has completed no write for {} s with {} waiting ({} bytes; data {} above {} "
                              "waiting or {} bytes)",
                              m_quiet.QuietMs(now) / 1000, m_backlog.Count(), m_backlog.Pace().Waiting(),
                              m_backlog.Full() ? "held" : "goes", m_backlog.HoldMark(), m_backlog.Allowance());
                ArmQuietCheck();
            }

            // A channel that failed while writes waited at the host carries data again once the
            // host is down to the low-water mark and the peer has had time to drop what the
            // refused writes left incomplete (c_recoverDelayMs): the session starts anew, as after
            // the channel came up again; the peer may still hold the session that ended, so its
            // first connect goes twice (StlConnection::ExpectStalePeerSession).
            void RecoverWhenDrained()
            {
                if (!m_channelFailed || !m_failedWhileWaiting || !m_channelUp ||
                    m_backlog.Count() > SendBacklog::c_lowWater || RecoverDelayLeft() > 0)
                    return;
                m_recoverTimer.Stop();
                m_channelFailed = false;
                m_failedWhileWaiting = false;
                m_log.Add(*BvLogV2::g_info, "The host is down to {} waiting writes: the channel carries data again",
                          m_backlog.Count());
                if (m_session)
                    m_session->ExpectStalePeerSession();
                if (IsStlTransport2OwnerSet())
                    GetStlTransport2Owner().OnConnected();
            }

            // The channel failed while writes waited: it looks again after the delay (results look
            // earlier, and find it too soon). The delay is measured on the steady clock; the timer
            // runs on the timer thread's wall-clock tick, which a date change moves, so it only
            // wakes the look, which waits for the rest when it finds the delay not over.
            void WatchRecovery()
            {
                m_failedAt = Platform::GetSteadyTickMs();
                ArmRecoverTimer(c_recoverDelayMs);
            }

            void ArmRecoverTimer(std::int64_t ms)
            {
                m_recoverTimer.Start([this]() { OnRecoverTimer(); }, static_cast<int>(ms), false);
            }

            void OnRecoverTimer()
            {
                const std::int64_t left = RecoverDelayLeft();
                if (m_channelFailed && m_failedWhileWaiting && left > 0)
                    return ArmRecoverTimer(left);
                RecoverWhenDrained();
            }

            // What is left of the delay since the failure, 0 once it is over.
            std::int64_t RecoverDelayLeft() const
            {
                const std::int64_t waited = Platform::GetSteadyTickMs() - m_failedAt;
                return std::max<std::int64_t>(0, static_cast<std::int64_t>(c_recoverDelayMs) - waited);
            }

            void EndFullPeriod()
            {
                if (!m_backlog.Probing())
                    m_stallTimer.Stop();
                m_events.OnSendBacklogDrained();
            }

            void HandleSendResult(const SendDataRes& result, const Utils::ByteArray& packet)
            {
                if (TracePackets() && !packet.IsNull())
                    m_log.Add(m_packetTag, "OnSendPacketRes '{}' packet [{}] {{ {} }}", result.ToString(), packet.Size(),
                              packet.ToString(c_traceBytes));
                if (result == SendDataRes::Failed)
                {
                    // The packets refused after the first of a failure end nothing more.
                    if (m_channelFailed)
                        return;
                    if (IsStlTransport2OwnerSet())
                        GetStlTransport2Owner().OnError(L"Unrecoverable ll-transport error.");
                    // Writes still waiting at the host (this result is counted after): a refusal
                    // for want of room, which lasts only until the host finishes enough of them.
                    m_channelFailed = true;
                    m_failedWhileWaiting = m_backlog.Count() > 1;
                    if (m_failedWhileWaiting)
                        WatchRecovery();
                    return;
                }
                if (result == SendDataRes::RemoteNotReady && TracePackets())
                    m_log.Add(m_packetTag, "Remote side couldn't retrieve the packet");
            }

            BvLogV2::Log m_log;
            const bool m_isServer;
            const boost::optional<std::size_t> m_packetSizeCap;
            RuvirIzedizControl::IMbcTranspEvents& m_events;
            const AppUtils::AppConfig& m_config;
            PacketLossEmulator m_lossEmulator;
            const std::vector<int> m_reconnectDelays{50, 100, 250, 500, 1000, 3000, 12000};
            std::size_t m_reconnectIndex = 0;
            MbcTranspState m_state;
            std::unique_ptr<ILowLevelTransport> m_transport;
            std::unique_ptr<SessTranspLayer::StlConnection> m_session;
            std::size_t m_maxPacketSize = 0;
            SendBacklog m_backlog;  // packets sent, result not yet back (all sessions')
            Utils::ByteArrayPool m_sendBuffers{0, 0};  // the packets' copies, of m_maxPacketSize
            const bool m_autoReconnect;
            SessTranspLayer::IStlTransport2Owner* m_pIStlTransp2Owner = nullptr;
            bool m_channelUp = false;
            bool m_channelFailed = false;
            bool m_failedWhileWaiting = false;  // the failure came while writes waited at the host
            bool m_restartRequested = false;
            const BvLogV2::Tag m_packetTag{"packet", BvLogV2::KnownLogLevel::User};
            SrcId m_hexId;
            std::string m_hexIdText;
            LogRate m_markLines;  // the hold mark's changes
            std::string m_markLineLeftOut;  // the last of them left out
            HostQuietWatch m_quiet;  // "The host has completed no write ..."
            std::int64_t m_failedAt = 0;  // the steady clock at the failure m_failedWhileWaiting tells of
            // The timers call this adapter: they go first.
            iCore::MsgTimerEx m_quietTimer;    // while writes wait
            iCore::MsgTimerEx m_recoverTimer;  // after a failure while writes waited
            iCore::MsgTimerEx m_stallTimer;    // while the backlog is full or probes
            iCore::MsgTimerEx m_markLineTimer;  // a left-out mark line's second
        };
    }

    std::unique_ptr<RuvirIzedizControl::IMbcTransp> CreateTransport(const MbcAdapterEnv& env)
    {
        env.m_thread.AssertContext();
        return std::make_unique<MbcAdapter>(env);
    }
}

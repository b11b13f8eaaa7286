#include "PeerSession.h"

#include <algorithm>
#include <sstream>

#include "BvLogV2/LogInstance.h"
#include "Host.h"
#include "SessTranspLayer/StlPacket.h"

namespace RemotePeer
{
    namespace
    {
        constexpr std::size_t c_dataFrame = 16 * 1024;
        constexpr std::uint64_t c_ackEvery = 64 * 1024;
        constexpr int c_floodBacklog = 64;  // packets handed to the host's thread and not delivered yet
        constexpr int c_floodTickMs = 1;

        // The plug-in's times, but for the wait on a partly received packet: a real channel hands
        // the server each write whole and the plug-in writes a packet's pieces back to back, while
        // the emulated link may stop between two of them (link-pause). The peer waits for the rest
        // as long as it waits for a ping (its watch), so a pause ends the session only when a real
        // one would: when no ping could come through it.
        SessTranspLayer::StlConnectionParam ServerParam()
        {
            SessTranspLayer::StlConnectionParam param;
            param.role = SessTranspLayer::StlConnectionParam::RoleServer;
            param.fragmentationTimeoutMs = static_cast<std::int32_t>(param.respTimeout + param.pingIntervalMs);
            return param;
        }

        std::uint32_t BigEndian32(const std::uint8_t* b)
        {
            return std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | b[3];
        }

        // Whether a write of the plug-in begins a cmdData packet: the plug-in writes every packet
        // from its start, in pieces, so a header is found at the start of a write (its magic and
        // header CRC tell it from data).
        bool BeginsDataPacket(const std::uint8_t* bytes, std::size_t size)
        {
            using SessTranspLayer::StlPacket;
            if (size < StlPacket::c_headerSize || BigEndian32(bytes) != StlPacket::c_magic)
                return false;
            if (StlPacket::Crc32(bytes, StlPacket::c_headerCrcSpan) != BigEndian32(bytes + StlPacket::c_headerCrcSpan))
                return false;
            const unsigned cmd = unsigned(bytes[18]) << 8 | bytes[19];  // after magic, source, session, number
            return cmd == SessTranspLayer::StlCmd::cmdData;
        }

        // The value of "<key>=<n>" in a report "k1=v1;k2=v2".
        std::uint64_t ReportValue(const std::string& text, const std::string& key)
        {
            const std::size_t at = text.find(key + "=");
            return at == std::string::npos ? 0 : std::stoull(text.substr(at + key.size() + 1));
        }
    }

    PeerSession::PeerSession(iCore::MsgThread& thread, HostEmu::Host& host, PeerStatus& status, std::size_t chunkSize,
                             std::size_t window, bool progress)
        : iCore::MsgObject(thread), m_host(host), m_status(status), m_chunkSize(chunkSize), m_window(window),
          m_progress(progress), m_log(BvLogV2::RootNode(), "RemotePeer")
    {
        m_stl = std::make_unique<SessTranspLayer::StlConnection>(ServerParam(), m_log, *this, *this);
    }

    PeerSession::~PeerSession()
    {
        m_stl.reset();
    }

    // ---- the channel ------------------------------------------------------------------------------

    void PeerSession::WritesWaiting()
    {
        PutFunctor([this]() { OnWire(); });
    }

    // Every write since the last pass, in one swap: their bytes one after another, and their sizes.
    void PeerSession::OnWire()
    {
        m_host.TakeWritten(m_wireTaken);
        const std::uint8_t* at = m_wireTaken.m_bytes.data();
        for (const std::size_t size : m_wireTaken.m_sizes)
        {
            if (!m_stl->IsConnected() && BeginsDataPacket(at, size))
                ++m_dataAfterEnd;
            if (m_user != nullptr && size > 0)
                m_user->OnDataReceived(Utils::ByteArray(at, size));
            at += size;
        }
        m_wireTaken.m_bytes.clear();
        m_wireTaken.m_sizes.clear();
    }

    // The host delivers what the peer sent in bursts, as a host does what came in one read from
    // its network: one task on the host's thread delivers every packet that waits.
    // The piece itself goes to the host's thread: the session never writes to a packet it has
    // handed on, and reuses its buffer only once no array refers to it.
    void PeerSession::Send(const Utils::ByteArray& piece)
    {
        const std::shared_ptr<HostOutbox> outbox = m_hostOutbox;
        ++*m_hostBacklog;
        {
            std::lock_guard<std::mutex> lock(outbox->m_mutex);
            outbox->m_packets.push_back(piece);
            if (outbox->m_posted)
                return;
            outbox->m_posted = true;
        }
        HostEmu::Host& host = m_host;
        const std::size_t chunk = m_chunkSize;
        std::shared_ptr<std::atomic<int>> backlog = m_hostBacklog;
        host.Thread().Post([&host, outbox, chunk, backlog]() {
            std::vector<Utils::ByteArray> packets;
            {
                std::lock_guard<std::mutex> lock(outbox->m_mutex);
                packets.swap(outbox->m_packets);
                outbox->m_posted = false;
            }
            for (const Utils::ByteArray& packet : packets)
            {
                host.SendPacket(packet.GetData(), packet.Size(), chunk);
                --*backlog;
            }
        });
    }

    // ---- the session ------------------------------------------------------------------------------

    void PeerSession::Connected(SessTranspLayer::SrcId)
    {
        m_status.Change([](PeerStatus& s) {
            s.m_sessionUp = true;
            s.m_moduleUp = false;  // the plug-in starts the session's module now
            ++s.m_sessions;
        });
    }

    void PeerSession::ReceiveData(const Utils::ByteArray& data, SessTranspLayer::SrcId)
    {
        m_parser.Feed(data.GetData(), data.Size());
        Relay::Frame frame;
        while (m_parser.Next(frame))
            OnFrame(frame);
        FlushFrames();
        if (m_parser.Broken())
            Fail("broken frame stream from the module");
    }

    void PeerSession::Disconnected(SessTranspLayer::DiscCause cause, SessTranspLayer::SrcId)
    {
        m_parser = Relay::FrameParser();  // a new session starts a new stream
        m_outFrames.clear();
        m_status.Change([](PeerStatus& s) {
            s.m_sessionUp = false;
            s.m_moduleUp = false;
        });
        if (m_mode == Mode::Flood)
            return EndFlood();  // what was sent counts
        if (m_mode != Mode::None)
            Fail("session ended: " + cause.ToString());
    }

    std::string PeerSession::Stats() const
    {
        return m_stl->GetStats().ToString();
    }

    // ---- frames -----------------------------------------------------------------------------------

    // Frames gather until a data frame's worth is there or the peer's task ends (FlushFrames): a
    // command and the data after it go as one session message, as one request with its payload.
    void PeerSession::SendFrame(const std::vector<std::uint8_t>& frame)
    {
        if (!CanSend())
            return;
        m_outFrames.insert(m_outFrames.end(), frame.begin(), frame.end());
        FrameAdded();
    }

    // The next 'size' bytes of the stream to the module, as a data frame filled where it is sent
    // from. Whether it went (without a session the transfer fails).
    bool PeerSession::SendDataFrame(std::size_t size)
    {
        if (!CanSend())
            return false;
        m_to.m_stream->Fill(Relay::AppendFrameSpace(m_outFrames, 'D', size), size);
        FrameAdded();
        return true;
    }

    // Frames go only over a session; without one the transfer fails.
    bool PeerSession::CanSend()
    {
        if (m_stl->IsConnected())
            return true;
        Fail("no session to send on");
        return false;
    }

    // A frame joined the batch: a full batch goes at once.
    void PeerSession::FrameAdded()
    {
        if (m_outFrames.size() >= c_dataFrame)
            FlushFrames();
    }

    void PeerSession::FlushFrames()
    {
        if (m_outFrames.empty())
            return;
        if (m_stl->IsConnected())
            m_stl->Send(Utils::ByteArray(m_outFrames.data(), m_outFrames.size()));
        m_outFrames.clear();
    }

    void PeerSession::SendCommand(const std::string& text)
    {
        SendFrame(Relay::MakeFrame('C', text));
        FlushFrames();
    }

    void PeerSession::OnFrame(const Relay::Frame& frame)
    {
        switch (frame.m_type)
        {
        case 'H':
        {
            ModuleHello hello;
            std::istringstream in(frame.Text());
            std::string item;
            while (std::getline(in, item, ';'))
            {
                if (item.rfind("pid=", 0) == 0)
                    hello.m_pid = std::stol(item.substr(4));
                else if (item.rfind("cwd=", 0) == 0)
                    hello.m_cwd = item.substr(4);
                else if (item.rfind("args=", 0) == 0)
                    hello.m_args = item.substr(5);
            }
            m_status.Change([&hello](PeerStatus& s) {
                s.m_modules.push_back(hello);
                s.m_moduleUp = true;
            });
            break;
        }
        case 'D':
            OnData(frame);
            break;
        case 'A':
            m_to.m_acked = std::max(m_to.m_acked, Relay::ReadAck(frame));
            Pump();
            break;
        case 'E':
            m_from.m_finished = true;
            CheckFinished();
            break;
        case 'R':
            OnReport(frame.Text());
            break;
        default:
            Fail(std::string("unknown frame type ") + frame.m_type);
            break;
        }
    }

    void PeerSession::OnData(const Relay::Frame& frame)
    {
        if (m_mode == Mode::Flood)
            return;  // a flood does not listen
        Direction& in = m_mode == Mode::Echo ? m_to : m_from;
        if ((m_mode != Mode::Echo && m_mode != Mode::Both) || !m_from.m_stream)
            return Fail("data from the module while no transfer expects it");
        const std::size_t size = frame.m_size;
        if (m_from.m_stream->Check(frame.m_data, size) != size)
            return Fail("bytes from the module differ at offset " + std::to_string(m_from.m_done));
        m_from.m_done += size;
        if (m_mode == Mode::Echo)
            in.m_acked += size;
        else if (m_from.m_done / c_ackEvery != (m_from.m_done - size) / c_ackEvery)
            SendFrame(Relay::MakeAck(m_from.m_done));
        Progress();
        Pump();
        CheckFinished();
    }

    void PeerSession::OnReport(const std::string& text)
    {
        m_status.Change([&text](PeerStatus& s) { s.m_reports.push_back(text); });
        if (m_mode != Mode::Both || !m_reportAsked)
            return;
        m_reportAsked = false;
        if (ReportValue(text, "sink_errors") != 0 || ReportValue(text, "sink_bytes") != m_to.m_total)
            return Fail("the module took other bytes: " + text);
        m_to.m_acked = m_to.m_total;
        m_to.m_finished = true;
        CheckFinished();
    }

    // ---- transfers --------------------------------------------------------------------------------

    void PeerSession::Begin(Mode mode, const char* kind, std::uint64_t toBytes, std::uint64_t fromBytes,
                            std::uint64_t rounds)
    {
        m_mode = mode;
        m_to = Direction();
        m_from = Direction();
        m_to.m_total = toBytes;
        m_from.m_total = fromBytes;
        m_reportAsked = false;
        m_progressStep = 0;
        m_echoRoundsLeft = rounds > 0 ? rounds - 1 : 0;
        m_echoedBefore = 0;
        ++m_seed;
        m_status.Change([&](PeerStatus& s) {
            s.m_transfer = TransferResult();
            s.m_transfer.m_kind = kind;
            s.m_transfer.m_running = true;
            s.m_transfer.m_toTotal = toBytes * std::max<std::uint64_t>(rounds, 1);
            s.m_transfer.m_fromTotal = fromBytes * std::max<std::uint64_t>(rounds, 1);
            s.m_transfer.m_start = std::chrono::steady_clock::now();
        });
    }

    void PeerSession::StartBoth(std::uint64_t bytes)
    {
        Begin(Mode::Both, "both", bytes, bytes);
        const std::uint64_t toSeed = m_seed * 2 + 1;
        const std::uint64_t fromSeed = m_seed * 2 + 2;
        m_to.m_stream = std::make_unique<Relay::ByteStream>(toSeed);
        m_from.m_stream = std::make_unique<Relay::ByteStream>(fromSeed);
        SendFrame(Relay::MakeFrame('C', "sink " + std::to_string(toSeed)));
        SendFrame(Relay::MakeFrame('C', "stream " + std::to_string(bytes) + " " + std::to_string(fromSeed) + " " +
                                            std::to_string(m_window)));
        Pump();
        FlushFrames();
    }

    void PeerSession::StartBlast(std::uint64_t fromModule, std::uint64_t toModule)
    {
        Begin(Mode::Both, "blast", toModule, fromModule);
        const std::uint64_t toSeed = m_seed * 2 + 1;
        const std::uint64_t fromSeed = m_seed * 2 + 2;
        m_to.m_stream = std::make_unique<Relay::ByteStream>(toSeed);
        m_from.m_stream = std::make_unique<Relay::ByteStream>(fromSeed);
        SendFrame(Relay::MakeFrame('C', "sink " + std::to_string(toSeed)));
        SendFrame(Relay::MakeFrame('C', "blast " + std::to_string(fromModule) + " " + std::to_string(fromSeed)));
        Pump();
        FlushFrames();
    }

    void PeerSession::StartEcho(std::uint64_t bytes, std::uint64_t rounds)
    {
        Begin(Mode::Echo, "echo", bytes, bytes, rounds);
        SendEchoRound();
    }

    void PeerSession::SendEchoRound()
    {
        m_to.m_stream = std::make_unique<Relay::ByteStream>(m_seed);
        m_from.m_stream = std::make_unique<Relay::ByteStream>(m_seed);
        SendFrame(Relay::MakeFrame('C', "echo"));
        Pump();
        FlushFrames();
    }

    void PeerSession::StartFlood(std::uint64_t bytes)
    {
        Begin(Mode::Flood, "flood", bytes, 0);
        m_to.m_stream = std::make_unique<Relay::ByteStream>(m_seed);
        PumpFlood();
    }

    // Sends while the window allows.
    void PeerSession::Pump()
    {
        if (m_mode != Mode::Both && m_mode != Mode::Echo)
            return;
        while (m_mode != Mode::None && m_to.m_done < m_to.m_total && m_to.m_done - m_to.m_acked < m_window)
        {
            const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(c_dataFrame, m_to.m_total - m_to.m_done));
            if (!SendDataFrame(size))
                break;
            m_to.m_done += size;
        }
        if (m_mode == Mode::Both && m_to.m_done == m_to.m_total && !m_to.m_finished && !m_reportAsked)
        {
            m_reportAsked = true;
            SendCommand("report");
        }
    }

    // Sends without waiting for the module, as fast as the host's thread takes the packets.
    void PeerSession::PumpFlood()
    {
        if (m_mode != Mode::Flood)
            return;
        while (m_to.m_done < m_to.m_total && *m_hostBacklog < c_floodBacklog && m_stl->IsConnected())
        {
            if (!SendDataFrame(c_dataFrame))
                break;
            m_to.m_done += c_dataFrame;
        }
        FlushFrames();
        Progress();
        if (m_to.m_done < m_to.m_total)
            return RunDelayed([this]() { PumpFlood(); }, c_floodTickMs, false);
        EndFlood();
    }

    void PeerSession::EndFlood()
    {
        m_to.m_finished = true;
        m_from.m_finished = true;
        CheckFinished();
    }

    void PeerSession::Fail(const std::string& error)
    {
        if (m_mode == Mode::None)
            return;
        m_mode = Mode::None;
        m_status.Change([&](PeerStatus& s) {
            s.m_transfer.m_running = false;
            s.m_transfer.m_ok = false;
            s.m_transfer.m_error = error;
            s.m_transfer.m_end = std::chrono::steady_clock::now();
        });
    }

    void PeerSession::CheckFinished()
    {
        const bool echoDone = m_mode == Mode::Echo && m_to.m_acked == m_to.m_total;
        const bool bothDone = (m_mode == Mode::Both || m_mode == Mode::Flood) && m_to.m_finished && m_from.m_finished &&
                              m_from.m_done == m_from.m_total;
        if (!echoDone && !bothDone)
            return;
        if (echoDone && m_echoRoundsLeft > 0)
        {
            // The next round: the same size, a stream of its own.
            --m_echoRoundsLeft;
            m_echoedBefore += m_to.m_acked;
            const std::uint64_t bytes = m_to.m_total;
            m_to = Direction();
            m_from = Direction();
            m_to.m_total = bytes;
            m_from.m_total = bytes;
            ++m_seed;
            return SendEchoRound();
        }
        m_mode = Mode::None;
        const std::uint64_t to = m_echoedBefore + (m_to.m_acked > 0 ? m_to.m_acked : m_to.m_done);
        const std::uint64_t from = m_echoedBefore + m_from.m_done;
        m_echoedBefore = 0;
        m_status.Change([&](PeerStatus& s) {
            s.m_transfer.m_running = false;
            s.m_transfer.m_ok = true;
            s.m_transfer.m_toModule = to;
            s.m_transfer.m_fromModule = from;
            s.m_transfer.m_end = std::chrono::steady_clock::now();
        });
    }

    void PeerSession::Progress()
    {
        const std::uint64_t total = m_to.m_total + m_from.m_total;
        if (total == 0)
            return;
        const std::uint64_t done = m_to.m_acked + m_from.m_done;
        m_status.Change([&](PeerStatus& s) {
            s.m_transfer.m_toModule = m_echoedBefore + m_to.m_acked;
            s.m_transfer.m_fromModule = m_echoedBefore + m_from.m_done;
        });
        const int step = static_cast<int>(done * 10 / total);
        if (!m_progress || step <= m_progressStep)
            return;
        m_progressStep = step;
        std::ostringstream line;
        line << "progress " << step * 10 << "%: to module " << m_to.m_acked << " of " << m_to.m_total
             << " bytes confirmed, from module " << m_from.m_done << " of " << m_from.m_total << " bytes checked";
        m_status.Change([&line](PeerStatus& s) { s.m_lines.push_back(line.str()); });
    }
}

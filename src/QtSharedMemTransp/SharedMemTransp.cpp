#include "QtSharedMemTransp/SharedMemTransp.h"

#include <deque>

#include <QSharedMemory>
#include <fmt/format.h>
#include <fmt/xchar.h>

#include "ESS/ErrorsSubsystem.h"
#include "Platform/PlatformTime.h"
#include "QtSharedMemTransp/SegmentAccess.h"
#include "QtSharedMemTransp/SharedMemRing.h"
#include "QtSharedMemTransp/SharedMemSegment.h"
#include "iCore/MsgObject.h"
#include "iCore/MsgTimerEx.h"

namespace QtSharedMemTransp
{
    const char* StateName(Status::State state)
    {
        switch (state)
        {
        case Status::Initial: return "Initial";
        case Status::Connected: return "Connected";
        case Status::Disconnected: return "Disconnected";
        case Status::Error: return "Error";
        }
        return "";
    }

    namespace
    {
        const wchar_t* const c_badRingPosition = L"ring position out of range";

        class Transp : public iCore::MsgObject, public ITransp
        {
        public:
            Transp(const ProfileBase& profile, bool server)
                : m_profile(profile), m_server(server), m_timer(getMsgThread())
            {
                const QString name = QString::fromStdWString(profile.name);
                ESS_ASSERT(!name.isEmpty());
                // The segment keeps the native key the segment API derives from the name, but is
                // used through that native key: the API then takes no system semaphore of the name
                // (one that anyone may make first, and hold for ever). The segment itself is
                // checked before it is used (SegmentAccess).
                m_mem.setKey(name);
                m_mem.setNativeKey(m_mem.nativeKey());
            }

            ~Transp() override { Disconnect(L"dtor", false, false); }

            void StartServer(int srvToCli, int cliToSrv)
            {
                std::uint32_t s1 = 0;
                std::uint32_t s2 = 0;
                if (!Segment::ServerRingSizes(srvToCli, cliToSrv, s1, s2))
                    return Fail(fmt::format(L"bad ring sizes {} and {}", srvToCli, cliToSrv));
                const int size = static_cast<int>(Segment::SegmentSize(s1, s2));  // fits: checked above
                const std::wstring failure = CreateSegment(size);
                if (!failure.empty())
                    return Fail(failure);
                m_pHeader = m_mem.data();
                ESS_ASSERT(m_pHeader);
                ESS_ASSERT(m_mem.size() >= size);
                Segment::InitServerSegment(m_pHeader, s1, s2);
                m_send = std::make_unique<Buff>(Ring1(), s1, Buff::Writer);
                m_recv = std::make_unique<Buff>(Ring2(s1), s2, Buff::Reader);
                StartPolling();
            }

            void StartClient()
            {
                const int found = SegmentAccess::Find(m_mem.nativeKey());
                const std::wstring foreign = found == -1 ? std::wstring() : SegmentAccess::WhyNotOwn(found);
                if (!foreign.empty())
                    return Fail(MemoryText(L"attach to", foreign));
                if (!m_mem.attach(QSharedMemory::ReadWrite))
                    return Fail(MemoryError(L"attach to"));
                const std::wstring attached = CheckOwnSegment(found);
                if (!attached.empty())
                    return Fail(MemoryText(L"attach to", attached));
                m_pHeader = m_mem.data();
                ESS_ASSERT(m_pHeader);
                Segment::ClientView view;
                const auto size = static_cast<std::size_t>(m_mem.size());
                const std::wstring unfit = Segment::CheckClientSegment(m_pHeader, size, view);
                if (!unfit.empty())
                    return Fail(unfit);
                m_send = std::make_unique<Buff>(Ring2(view.s1), view.s2, Buff::Writer);
                m_recv = std::make_unique<Buff>(Ring1(), view.s1, Buff::Reader);
                if (!m_send->LoadOwn() || !m_recv->LoadOwn())
                    return Fail(c_badRingPosition);
                if (!Segment::AttachClient(m_pHeader))
                    return Fail(L"segment already has a client");
                BecomeConnected();
                StartPolling();
            }

            // ITransp
            Status GetStatus() const override { return m_status; }

            void Send(const Utils::ByteArray& data) override
            {
                if (m_status.state != Status::Connected)
                {
                    const std::string state = StateName(m_status.state);
                    const std::wstring wide(state.begin(), state.end());  // ASCII
                    return Disconnect(fmt::format(L"Sending data in a wrong state '{}'", wide), true);
                }
                const double waiting = static_cast<double>(m_queuedBytes) + static_cast<double>(data.Size());
                if (waiting > static_cast<double>(m_send->Size()) * m_profile.sendQueueFactor)
                    return Disconnect(L"send queue limit", true);
                m_emptyNotice = true;
                m_queue.push_back(Item{data, 0});
                m_queuedBytes += data.Size();
                TrySend();
            }

        private:
            // One queued send: the caller's bytes (shared) and how many of them are in the ring.
            struct Item
            {
                Utils::ByteArray data;
                std::size_t written;
            };

            // The peer's tick as last seen and when it was first seen, on the steady clock.
            struct LastTickInfo
            {
                std::uint32_t tick;
                std::int64_t since;
            };

            void* Ring1() const { return static_cast<char*>(m_pHeader) + Segment::c_ring1Offset; }
            void* Ring2(std::uint32_t s1) const { return static_cast<char*>(m_pHeader) + Segment::Ring2Offset(s1); }
            std::size_t OwnTickWord() const { return m_server ? Segment::WordServerTick : Segment::WordClientTick; }
            std::size_t PeerTickWord() const { return m_server ? Segment::WordClientTick : Segment::WordServerTick; }

            // Empty when the segment is made (owner-only, as the segment API makes it), else the
            // failure. A segment of the name that is not this user's own is refused and left as it
            // is. One of this user's left behind by a killed process has no attachment: attaching
            // to it and detaching again removes it (the last detach does) before it is made anew; a
            // live one keeps its attachments and the creation fails. Only one creation is tried:
            // the segment API used through a native key cannot create twice with one object.
            std::wstring CreateSegment(int size)
            {
                const int held = SegmentAccess::Find(m_mem.nativeKey());
                if (held != -1)
                {
                    const std::wstring foreign = SegmentAccess::WhyNotOwn(held);
                    if (!foreign.empty())
                        return MemoryText(L"create", foreign);
                    QSharedMemory stale;
                    stale.setNativeKey(m_mem.nativeKey());
                    if (stale.attach(QSharedMemory::ReadOnly))
                        stale.detach();
                }
                if (!m_mem.create(size, QSharedMemory::ReadWrite))
                    return MemoryError(L"create");
                const std::wstring made = CheckOwnSegment(-1);
                return made.empty() ? std::wstring() : MemoryText(L"create", made);
            }

            // Once m_mem is attached: empty when the segment under the name is this user's own and
            // is still the one found before ('before', -1 when none was), so it is the one attached.
            std::wstring CheckOwnSegment(int before) const
            {
                const int id = SegmentAccess::Find(m_mem.nativeKey());
                if (id == -1 || (before != -1 && id != before))
                    return L"the segment was replaced while it was attached";
                return SegmentAccess::WhyNotOwn(id);
            }

            std::wstring MemoryText(const wchar_t* action, const std::wstring& reason) const
            {
                return fmt::format(L"unable to {} memory, name '{}': {}", action, m_profile.name, reason);
            }

            std::wstring MemoryError(const wchar_t* action) const
            {
                return MemoryText(action, m_mem.errorString().toStdWString());
            }

            // A failure while the segment is made or attached: the segment is left as it is.
            void Fail(const std::wstring& text)
            {
                m_send.reset();
                m_recv.reset();
                m_pHeader = nullptr;
                if (m_mem.isAttached())
                    m_mem.detach();
                SetStatus(Status::Error, text);
            }

            void StartPolling()
            {
                m_timer.Start([this]() { Poll(); }, m_profile.pollIntervalMs, true);
            }

            void BecomeConnected()
            {
                m_tickInfo = std::make_unique<LastTickInfo>(
                    LastTickInfo{Segment::Load(m_pHeader, PeerTickWord()), Platform::GetSteadyTickMs()});
                if (m_status.state != Status::Connected)
                    SetStatus(Status::Connected, std::wstring());
            }

            void Poll()
            {
                const std::uint32_t attached = Segment::Load(m_pHeader, Segment::WordAttached);
                if (m_status.state == Status::Initial)
                {
                    if (attached == Segment::AttachedClient)
                        BecomeConnected();
                    return;
                }
                if (m_status.state != Status::Connected)
                    return;
                if (attached != Segment::AttachedClient)
                    return Disconnect(L"Disc by header value", false);
                Segment::Store(m_pHeader, OwnTickWord(), Platform::GetSystemTickCount());
                CheckPeerTick();
                // Also in the poll that has just timed out: what is in the rings still moves.
                TrySend();
                ReadAll();
            }

            void CheckPeerTick()
            {
                ESS_ASSERT(m_tickInfo);
                const std::uint32_t peer = Segment::Load(m_pHeader, PeerTickWord());
                const std::int64_t now = Platform::GetSteadyTickMs();
                if (peer != m_tickInfo->tick)
                {
                    *m_tickInfo = LastTickInfo{peer, now};
                    return;
                }
                if (now - m_tickInfo->since > m_profile.discTimeoutMs)
                    Disconnect(L"Disc timeout", false);
            }

            void TrySend()
            {
                if (!m_send)
                    return;
                for (;;)
                {
                    if (!m_send->LoadPeer())
                        return Disconnect(c_badRingPosition, true);
                    const std::uint32_t free = m_send->BytesForWrite();
                    if (free == 0)
                        return;
                    if (m_queue.empty())
                        break;
                    WriteFront(free);
                }
                if (!m_emptyNotice)
                    return;
                m_emptyNotice = false;
                Notify(Event::SendBuffEmpty());
            }

            // Writes what fits of the front item; removes it once all of it is in the ring.
            void WriteFront(std::uint32_t free)
            {
                Item& item = m_queue.front();
                const std::size_t rest = item.data.Size() - item.written;
                const std::uint32_t n = rest > free ? free : static_cast<std::uint32_t>(rest);
                if (n > 0)
                    m_send->Write(item.data.GetData() + item.written, n);
                item.written += n;
                m_queuedBytes -= n;
                if (item.written == item.data.Size())
                    m_queue.pop_front();
            }

            void ReadAll()
            {
                if (!m_recv)
                    return;
                if (!m_recv->LoadPeer())
                    return Disconnect(c_badRingPosition, true);
                if (m_recv->Read(m_received) != 0)
                    Notify(Event::Data{m_received});
            }

            // Stops polling and withdraws the attached word (the peer's next poll ends with "Disc
            // by header value"); the first change of state keeps its text.
            void Disconnect(const std::wstring& text, bool error, bool notify = true)
            {
                m_timer.Stop();
                if (m_pHeader)
                    Segment::Store(m_pHeader, Segment::WordAttached, Segment::AttachedGone);
                const Status::State next = error ? Status::Error : Status::Disconnected;
                if (next == m_status.state)
                    return;
                m_status.state = next;
                m_status.text = text;
                if (notify)
                    Notify(Event::StateChanged());
            }

            void SetStatus(Status::State state, const std::wstring& text)
            {
                m_status.state = state;
                m_status.text = text;
                Notify(Event::StateChanged());
            }

            void Notify(const Event& event) { PutMsg(this, &Transp::Deliver, event); }
            void Deliver(Event event) { m_profile.callback(event); }

            QSharedMemory m_mem;
            Status m_status;
            ProfileBase m_profile;
            bool m_server;
            void* m_pHeader = nullptr;
            std::unique_ptr<Buff> m_send;
            std::unique_ptr<Buff> m_recv;
            Utils::ByteArray m_received;  // the last poll's bytes, reused once its event has let go
            std::deque<Item> m_queue;
            std::size_t m_queuedBytes = 0;
            bool m_emptyNotice = false;
            std::unique_ptr<LastTickInfo> m_tickInfo;
            iCore::MsgTimerEx m_timer;
        };
    }

    std::unique_ptr<ITransp> CreateServer(const ServerProfile& profile)
    {
        auto transp = std::make_unique<Transp>(profile, true);
        transp->StartServer(profile.srvToCliSize, profile.cliToSrvSize);
        return transp;
    }

    std::unique_ptr<ITransp> CreateClient(const ClientProfile& profile)
    {
        auto transp = std::make_unique<Transp>(profile, false);
        transp->StartClient();
        return transp;
    }
}

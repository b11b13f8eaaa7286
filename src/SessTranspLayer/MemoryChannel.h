#pragma once
// Two packet transports joined back to back in memory: a client and a server session (or any two
// IStlTransport users) talk to each other without a network. Tests, benchmarks and stand-in
// peers use it.
//
// What one end sends, the other end's user receives as one chunk per piece, in order, from a
// message addressed to the receiving end; nothing is called back from inside Send. Pieces queue in
// the receiving end's inbox; one message drains whatever has queued when it runs, so a burst of
// pieces costs one posted message (and, across threads, one wake-up). The link of
// each end can be taken down (its user hears OnError; pieces sent or arriving meanwhile are
// dropped) and up again (OnConnected). A send hook per end sees every piece before it leaves and
// may change or drop it; Inject hands raw bytes to an end's user as if the peer had sent them.
// An end has room for its user's own packets (RoomForOwnPacket) unless told it has none; room
// that comes back is told to the user.
//
// Each end is a message object of its own message thread: both of the creating thread, or one
// thread each (the two-thread constructor makes and destroys each end on its thread, waiting for
// it, so neither thread may be waiting for the caller). An end and its user are used on the end's
// thread only; pieces cross to the other thread as posted messages. Destroying the channel first
// cuts both ends apart (later sends are dropped), then destroys each end on its thread, which drops
// the deliveries still queued for it. A user must outlive its end's deliveries: destroy the
// channel before (or, on one thread, in the same message as) its users.

#include <cstddef>
#include <functional>
#include <mutex>
#include <memory>
#include <string>
#include <vector>

#include "SessTranspLayer/IStlTransport.h"
#include "Utils/ByteArray.h"
#include "iCore/MsgObject.h"

namespace SessTranspLayer
{
    class MemoryChannel
    {
    public:
        class End : public IStlTransport, public iCore::MsgObject
        {
        public:
            // Sees a piece inside Send; returns false to drop it.
            using SendHook = std::function<bool (Utils::ByteArray& piece)>;

            explicit End(iCore::MsgThread& thread, bool connected);

            bool IsConnected() const override { return m_connected; }
            void SetUser(IStlTransport2Owner& user) override { m_user = &user; }
            void Send(const Utils::ByteArray& piece) override;
            bool RoomForOwnPacket() const override { return m_room; }

            // Whether RoomForOwnPacket says yes from now on, as a link whose pieces wait to be taken;
            // room that comes back is told to the user (OnRoomForOwnPacket, posted).
            void SetRoomForOwnPacket(bool room);

            void SetSendHook(const SendHook& hook) { m_hook = hook; }
            // Delivered to this end's user as one received chunk (posted); never empty.
            void Inject(const Utils::ByteArray& chunk);
            // This end's link fails: the user hears OnError (posted) and pieces are dropped.
            void LinkDown(const std::wstring& text);
            // This end's link works again: the user hears OnConnected (posted).
            void LinkUp();

            std::size_t SentPieces() const { return m_sent; }        // pieces handed to the peer
            std::size_t DroppedPieces() const { return m_dropped; }  // by the hook or a down link
            std::size_t SentBytes() const { return m_sentBytes; }

        private:
            friend class MemoryChannel;

            void Pass(const Utils::ByteArray& piece);     // counts it and queues it at the peer
            void Enqueue(const Utils::ByteArray& chunk);  // any thread
            void Drain(int unused);
            void Cut() { m_peer = nullptr; }
            void NotifyError(std::wstring text);
            void NotifyConnected(int unused);
            void NotifyRoom(int unused);

            End* m_peer = nullptr;
            IStlTransport2Owner* m_user = nullptr;
            bool m_connected;
            bool m_room = true;
            SendHook m_hook;
            std::size_t m_sent = 0;
            std::size_t m_dropped = 0;  // this end's own count: sends refused and deliveries refused
            std::size_t m_sentBytes = 0;

            bool m_crossThread = true;  // the peer is on another thread: the inbox needs its lock
            std::mutex m_inboxMutex;    // the inbox is filled by the peer's thread
            std::vector<Utils::ByteArray> m_inbox;
            bool m_drainPosted = false;
        };

        // Both ends on the calling message thread, their links up or down as asked.
        explicit MemoryChannel(bool connected = true);
        // End A on thread a, end B on thread b.
        MemoryChannel(iCore::MsgThread& a, iCore::MsgThread& b, bool connected = true);
        ~MemoryChannel();
        MemoryChannel(const MemoryChannel&) = delete;
        MemoryChannel& operator=(const MemoryChannel&) = delete;

        End& A() { return *m_a; }
        End& B() { return *m_b; }

        // Both links down (with the text) or both up; each end changes on its own thread.
        void SetConnected(bool connected, const std::wstring& text = L"Memory channel down");

    private:
        static void OnThread(iCore::MsgThread& thread, const std::function<void ()>& fn);

        iCore::MsgThread& m_threadA;
        iCore::MsgThread& m_threadB;
        std::unique_ptr<End> m_a;
        std::unique_ptr<End> m_b;
    };
}

#pragma once
// The client end of the virtual channel inside the plug-in; one per process.
//
// It registers the channel "BvHbVCh" with the host through the entry-point adapter, opens it when
// the host reports the session connected, joins the chunks of received data into packets, serves
// one low-level transport (VMware::Client::LowLevelTransport) to whoever creates it on a message
// thread, keeps the writes under way (SendList) and the start-up's client objects, which it
// destroys newest first when the host reports the channel disconnected.
//
// Threads: the host's callbacks run on host threads and never call the transport's owner: they
// hand their reports to the transport, which carries them over to its message thread, under the
// transport lock, which the transport's destruction takes too. The receive side is serialised by
// its own lock; the channel and init handles are atomic; the send list has its own lock. The host
// is never called under a lock of the driver. Transports must be gone before the driver.
// Exit: Close ends the host calls under way (bounded) and refuses later ones, sends included; the
// destructor then stops the client objects (the transports' owners among them) before it touches
// the send list, and frees no packet the host may still read.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "BvLogV2/Log.h"
#include "VMware/Client/ChunkJoiner.h"
#include "VMware/Client/ClientObjects.h"
#include "VMware/Client/SendList.h"
#include "VdiCommon/ILowLevelTransport.h"
#include "VdiCommon/WtsEntry.h"
#include "VdiCommon/WtsEntryAdapter.h"

namespace iCore { class MsgThread; }

namespace VMware::Client
{
    class LowLevelTransport;

    class DriverCore
    {
    public:
        // Received packets posted to the transport and not yet taken by its owner may hold at
        // most this many bytes; beyond it received data is dropped with an error record.
        static constexpr std::size_t c_maxQueuedRecvBytes = 4 * 1024 * 1024;

        // Registers the channel with the host. A failed host init raises ESS::Exception
        // "CreateDriver VirtualChannelInit '<name>' failed: <code>".
        explicit DriverCore(const VdiCommon::WtsEntry& entry);
        // Closes (when the owner has not), destroys the client objects not yet cleared (and with
        // them the transports' owners), then leaves the writes the host has not finished to it
        // (SendList::LeaveToHost; no results). Only after a Close that returned true and, when
        // there are client objects, Objects().DestroyAtExit returning true (a thread it let go
        // may still use the driver).
        ~DriverCore();
        DriverCore(const DriverCore&) = delete;
        DriverCore& operator=(const DriverCore&) = delete;

        // Waits, at most 'limit', for the host calls under way on other threads (the host's
        // callbacks, the transport's writes with their put into the send list); later ones are
        // ignored or refused (a refused send gets no result). false, with an error record, when
        // one did not return in time: the driver must then stay, as that call may touch any of it.
        bool Close(std::chrono::milliseconds limit);

        ClientObjects& Objects() { return m_clientObjects; }
        // How long the host's disconnect waits, in all, for the client objects' threads to stop
        // (WtsEntryAdapter::c_closeWaitLimit unless set; any thread).
        void SetClearLimit(std::chrono::milliseconds limit) { m_clearLimitMs = limit.count(); }
        std::size_t SendListSize() const { return m_sendDataList.Size(); }

        // On the owner's message thread, which the transport is bound to; it replaces an earlier
        // registered transport.
        std::unique_ptr<VdiCommon::ILowLevelTransport> CreateTransport(iCore::MsgThread& thread,
                                                                       const BvLogV2::Log& log,
                                                                       VdiCommon::ILowLevelTransportEvents& events);

        // The transport's side, on its thread.
        void StartTransport();
        void SendPacket(LowLevelTransport& sender, const Utils::ByteArray& data,
                        const VdiCommon::SendResFn& callback);
        void OnPacketWriteResult(LowLevelTransport& transport, std::uint32_t event, void* userData);
        void TransportDestroyed(LowLevelTransport& transport);

        // The host's callbacks, reached through the adapter (host threads).
        void ConnectionEventProcImpl(void* initHandle, std::uint32_t event, void* data, std::uint32_t length);
        void ChannelEventProcImpl(std::uint32_t openHandle, std::uint32_t event, void* data, std::uint32_t length,
                                  std::uint32_t totalLength, std::uint32_t flags);

    private:
        void OnConnected(void* data, std::uint32_t length);
        void OnDisconnected();
        void OnDataChunk(void* data, std::uint32_t length, std::uint32_t totalLength, std::uint32_t flags);
        void OnWriteEvent(std::uint32_t event, void* userData);
        void HandOn(const Utils::ByteArray& packet);
        void PostConnected(bool connected);

        bool HasTransport();
        // Runs post(transport) under the transport lock; false when no transport is registered.
        template<class F>
        bool PostToTransport(const F& post);

        BvLogV2::Log m_log;
        VdiCommon::WtsEntryAdapter m_adapter;
        ClientObjects m_clientObjects;
        std::atomic<void*> m_initHandle{nullptr};
        std::atomic<std::uint32_t> m_channelHandle{0};
        std::atomic<std::chrono::milliseconds::rep> m_clearLimitMs{
            VdiCommon::WtsEntryAdapter::c_closeWaitLimit.count()};

        std::mutex m_transportMutex;
        LowLevelTransport* m_transport = nullptr;  // guarded by m_transportMutex

        std::mutex m_recvMutex;  // guards the fields below
        ChunkJoiner m_joiner;
        std::uint64_t m_recvDropped = 0;  // packets dropped since the bound was last kept

        SendList m_sendDataList;
        // The send list refused the last packet: the refusals after the first of a run log nothing
        // (the transport's thread alone sends).
        std::atomic<bool> m_refusing{false};
    };
}

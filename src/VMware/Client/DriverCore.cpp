/*
 * Connects a virtual channel's host callbacks with one registered transport. Connection events
 * open the channel and store its handle; channel events carry received chunks to the joiner or
 * report finished writes, and both reach the transport as hand-overs made under the transport
 * lock. Sending runs the other way: SendPacket puts the packet into the send list and gives the
 * host the address it got there, and the write event brings that address back so that
 * OnPacketWriteResult can find the callback. A channel handle of 0 means closed throughout.
 */
#include "VMware/Client/DriverCore.h"

#include <cstring>

#include <fmt/format.h>

#include "BvLogV2/LogInstance.h"
#include "ESS/ErrorsSubsystem.h"
#include "VMware/Client/LowLevelTransport.h"
#include "VMware/Shared/ChannelEntryPoints.h"
#include "VMware/Shared/Constants.h"
#include "iCore/MsgThread.h"

namespace VMware::Client
{
    namespace
    {
        using Shared::Constants::c_virtualChannelName;
        using VdiCommon::SendDataRes;

        // The server name of a connected event: at most 'length' bytes, up to a zero.
        std::string ServerName(const void* data, std::uint32_t length)
        {
            if (data == nullptr)
                return {};
            const char* text = static_cast<const char*>(data);
            // The length bounds the search for the zero: 8 bytes holding "srv" and a zero give
            // "srv", while 8 bytes without a zero give all 8.
            return std::string(text, ::strnlen(text, length));
        }
    }

    DriverCore::DriverCore(const VdiCommon::WtsEntry& entry)
        : m_log(BvLogV2::RootNode(), "DriverCore"), m_adapter(entry), m_clientObjects(m_log)
    {
        m_log.Add(*BvLogV2::g_info, "DriverCore");
        const auto [rc, initHandle] = m_adapter.InitChannel(
            c_virtualChannelName, [this](void* handle, std::uint32_t event, void* data, std::uint32_t length) {
                ConnectionEventProcImpl(handle, event, data, length);
            });
        // The throw leaves the constructor, so ~DriverCore does not run; the members already built
        // are destroyed on their own.
        if (rc != CHANNEL_RC_OK)
            ESS_THROW(ESS::Exception,
                      fmt::format("CreateDriver VirtualChannelInit '{}' failed: {}", c_virtualChannelName, rc));
        // ConnectionEventProcImpl compares each event's handle with this value and ignores the
        // event when they differ.
        m_initHandle = initHandle;
        m_log.Add(*BvLogV2::g_info, "CreateDriver VirtualChannelInit '{}' OK", c_virtualChannelName);
    }

    DriverCore::~DriverCore()
    {
        // Closed already unless the owner skipped it (then with the usual limit; its result
        // cannot keep the driver any more).
        Close(VdiCommon::WtsEntryAdapter::c_closeWaitLimit);
        // The transports' owners (the bridge's thread) stop with the client objects; until then
        // their sends are refused and the send list stays as it is.
        (void)m_clientObjects.DestroyAtExit(VdiCommon::WtsEntryAdapter::c_closeWaitLimit);
        m_sendDataList.LeaveToHost();
        // Replacing the joiner discards a half-joined packet; the lock keeps this apart from
        // OnDataChunk.
        std::lock_guard<std::mutex> lock(m_recvMutex);
        m_joiner = ChunkJoiner();
    }

    bool DriverCore::Close(std::chrono::milliseconds limit)
    {
        // Host calls under way on other threads (an open, a disconnect's clear, a write with its
        // put into the send list) end first; later ones are ignored or refused.
        return m_adapter.Close(limit);
    }

    // ---- the transport ------------------------------------------------------------------------

    std::unique_ptr<VdiCommon::ILowLevelTransport> DriverCore::CreateTransport(
        iCore::MsgThread& thread, const BvLogV2::Log& log, VdiCommon::ILowLevelTransportEvents& events)
    {
        // A second call only replaces the registered pointer: the earlier transport stays with its
        // owner but gets no more hand-overs.
        auto transport = std::make_unique<LowLevelTransport>(*this, thread, log, events);
        std::lock_guard<std::mutex> lock(m_transportMutex);
        m_transport = transport.get();
        return transport;
    }

    void DriverCore::TransportDestroyed(LowLevelTransport& transport)
    {
        {
            // Taking the lock waits for a hand-over in progress, so none can be using this
            // transport once the block ends.
            std::lock_guard<std::mutex> lock(m_transportMutex);
            // A replaced transport can be destroyed after its successor was registered; the
            // comparison keeps it from clearing the newer pointer.
            if (m_transport == &transport)
                m_transport = nullptr;
        }
        if (!m_sendDataList.Empty())
            m_log.Add(*BvLogV2::g_warning, "Send data list isn't empty");
    }

    bool DriverCore::HasTransport()
    {
        std::lock_guard<std::mutex> lock(m_transportMutex);
        return m_transport != nullptr;
    }

    // The callable runs with the lock held, so TransportDestroyed cannot pass until it returns. It
    // must not call anything that takes the transport lock again, as std::mutex is not recursive.
    // A true result means that a transport was registered, not that the post succeeded: an ESS
    // exception is logged and still gives true.
    template<class F>
    bool DriverCore::PostToTransport(const F& post)
    {
        std::lock_guard<std::mutex> lock(m_transportMutex);
        if (m_transport == nullptr)
            return false;
        try
        {
            post(*m_transport);
        }
        catch (const ESS::BaseException& e)
        {
            // The transport's thread no longer runs: the transport is about to go.
            m_log.Add(*BvLogV2::g_warning, L"Post to the transport failed: {}", e.getTextMessage());
        }
        return true;
    }

    void DriverCore::PostConnected(bool connected)
    {
        const bool posted = PostToTransport([connected](LowLevelTransport& t) {
            t.HandOverConnected(connected);
        });
        if (!posted)
            m_log.Add(*BvLogV2::g_info, "Connection happened before listener connected");
    }

    // Makes up for a connection that came before the transport was registered: OnConnected then
    // found nobody to tell, and the stored handle lets the report be repeated here. With handle 0
    // nothing is posted, and a later OnConnected makes the report.
    void DriverCore::StartTransport()
    {
        if (m_channelHandle == 0)
            return;
        PostToTransport([](LowLevelTransport& t) { t.HandOverConnected(true); });
    }

    void DriverCore::SendPacket(LowLevelTransport& sender, const Utils::ByteArray& data,
                                const VdiCommon::SendResFn& callback)
    {
        ESS_ASSERT(!data.IsNull() && !data.IsEmpty());
        ESS_ASSERT(callback != 0);
        // Packets are not split here: each goes out in a single host write, so the caller must
        // keep to this size.
        ESS_ASSERT(data.Size() <= Shared::Constants::c_defaultBufferLength);
        {
            // Held for this check only. If the host called back on this thread during the write
            // below, a lock still held would be taken twice. Without a registered transport the
            // packet is dropped and no result is posted.
            std::lock_guard<std::mutex> lock(m_transportMutex);
            if (m_transport == nullptr)
                return;
            m_transport->getMsgThread().AssertContext();
        }

        // From the put on, a host call under way: the driver's closing waits for it, and once
        // that has begun the packet is neither queued nor written, and no result follows.
        const VdiCommon::WtsEntryAdapter::HostCall call(m_adapter);
        // The guard lives until the function returns, so it also covers the clean-up after a
        // failed write.
        if (!call)
            return;
        // The put has to come before the write, because the address it returns is both what the
        // host sends from and the key under which the result is looked up. The sender's id is
        // stored to recognise results that outlive their transport.
        const SendList::PutRes put = m_sendDataList.TryPut(data, callback, sender.Id());
        if (put.m_address == nullptr)
        {
            // One line for a run of refusals: the first fails the channel, the rest only follow it.
            if (!m_refusing.exchange(true))
                m_log.Add(*BvLogV2::g_error, "SendPacket cannot send packet, ll queue is full");
            sender.PostResult(callback, SendDataRes::Failed);
            return;
        }
        m_refusing = false;
        if (put.m_thresholdFirst)
            m_log.Add(*BvLogV2::g_warning, L"List to send size > {}",
                      Shared::Constants::c_llThresholdSimultaneousSendItems);

        // Read once, so the error below names the handle the write used even if a disconnect
        // zeroes the member meanwhile.
        const std::uint32_t channelHandle = m_channelHandle;
        const std::uint32_t rc = m_adapter.WriteToChannel(m_initHandle, channelHandle, put.m_address, data.Size());
        if (rc == CHANNEL_RC_OK)
            return;
        m_log.Add(*BvLogV2::g_error, "VirtualChannelWrite to channel '{}' handle '{}' failed '{}'",
                  c_virtualChannelName, channelHandle, rc);
        // A failed write is answered here and not through OnPacketWriteResult, so the entry has to
        // be removed now or it would remain in the list.
        m_sendDataList.Take(put.m_address);
        sender.PostResult(callback, SendDataRes::Failed);
    }

    void DriverCore::OnPacketWriteResult(LowLevelTransport& transport, std::uint32_t event, void* userData)
    {
        // Taken out before the sender is checked, so the entry of a departed sender leaves the
        // list too, and its callback is dropped uncalled.
        std::optional<SendList::Taken> item = m_sendDataList.Take(userData);
        if (!item)
        {
            transport.GetLog().Add(*BvLogV2::g_warning, "OnPacketWriteResult cannot find SendData");
            return;
        }
        // Write events go to whichever transport is registered now. If transport 1 sent the packet
        // and transport 2 has replaced it, the ids differ and 2 must not report a result it did
        // not ask for.
        if (item->m_senderId != transport.Id())
        {
            transport.GetLog().Add(*BvLogV2::g_warning, "OnPacketWriteResult the sender is gone");
            return;
        }
        // Of the two write events passed on by ChannelEventProcImpl, completion becomes Ok and
        // cancellation becomes RemoteNotReady.
        transport.PostResult(std::move(item->m_callback),
                             event == CHANNEL_EVENT_WRITE_COMPLETE ? SendDataRes::Ok : SendDataRes::RemoteNotReady);
    }

    // ---- the host's callbacks -----------------------------------------------------------------

    void DriverCore::ConnectionEventProcImpl(void* initHandle, std::uint32_t event, void* data, std::uint32_t length)
    {
        if (initHandle != m_initHandle)
            return;
        switch (event)
        {
        case CHANNEL_EVENT_INITIALIZED:
            m_log.Add(*BvLogV2::g_info, "ConnectionEventProc Remote side initialized");
            break;
        case CHANNEL_EVENT_CONNECTED:
            OnConnected(data, length);
            break;
        case CHANNEL_EVENT_DISCONNECTED:
            OnDisconnected();
            break;
        // Only logged: client objects that no disconnect has cleared are left to the driver's
        // shutdown.
        case CHANNEL_EVENT_TERMINATED:
            m_log.Add(*BvLogV2::g_info, "ConnectionEventProc The client has been terminated");
            break;
        default:
            m_log.Add(*BvLogV2::g_info, L"ConnectionEventProc eventType: {}", event);
            break;
        }
    }

    void DriverCore::OnConnected(void* data, std::uint32_t length)
    {
        if (m_channelHandle != 0)
        {
            // The host broke the event order: the open channel stays as it is.
            m_log.Add(*BvLogV2::g_error, "ConnectionEventProc connected while channel '{}' is open (handle {}): ignored",
                      c_virtualChannelName, m_channelHandle.load());
            return;
        }
        const auto [rc, openHandle] = m_adapter.OpenChannel(
            m_initHandle, c_virtualChannelName,
            [this](std::uint32_t handle, std::uint32_t event, void* pData, std::uint32_t dataLength,
                   std::uint32_t totalLength, std::uint32_t flags) {
                ChannelEventProcImpl(handle, event, pData, dataLength, totalLength, flags);
            });
        if (rc != CHANNEL_RC_OK)
        {
            m_log.Add(*BvLogV2::g_error, "ConnectionEventProc VirtualChannelOpen '{}' failed: {}",
                      c_virtualChannelName, rc);
            return;
        }
        // Stored before the transport is told, because a send made in answer to the report reads
        // this handle, and channel events are ignored until it matches.
        m_channelHandle = openHandle;
        m_log.Add(*BvLogV2::g_info, "ConnectionEventProc VirtualChannelOpen '{}' OK, server: {}", c_virtualChannelName,
                  ServerName(data, length));
        // Derived from the stored handle instead of a plain true, so that 0 is reported as not
        // connected.
        PostConnected(m_channelHandle != 0);
    }

    void DriverCore::OnDisconnected()
    {
        m_log.Add(*BvLogV2::g_info, "ConnectionEventProc Disconnected");
        // Zeroed before the report, so a StartTransport from now on posts nothing. The client
        // objects are cleared last, since their destruction can take away the transport that
        // should still hear of the disconnect.
        m_channelHandle = 0;
        PostConnected(false);
        if (!m_sendDataList.Empty())
            m_log.Add(*BvLogV2::g_warning, "Send data list isn't empty");
        (void)m_clientObjects.DoClear(std::chrono::milliseconds(m_clearLimitMs.load()));
    }

    void DriverCore::ChannelEventProcImpl(std::uint32_t openHandle, std::uint32_t event, void* data,
                                          std::uint32_t length, std::uint32_t totalLength, std::uint32_t flags)
    {
        // Also drops events that trail in with the old handle after OnDisconnected has zeroed the
        // member.
        if (openHandle != m_channelHandle)
            return;
        switch (event)
        {
        case CHANNEL_EVENT_DATA_RECEIVED:
            OnDataChunk(data, length, totalLength, flags);
            break;
        case CHANNEL_EVENT_WRITE_COMPLETE:
        case CHANNEL_EVENT_WRITE_CANCELLED:
            OnWriteEvent(event, data);
            break;
        default:
            break;
        }
    }

    void DriverCore::OnWriteEvent(std::uint32_t event, void* userData)
    {
        const char* const noTransport = "Data sending result without initializing";
        // An early way out only: the transport can still go after this check, so the result of the
        // post is tested as well.
        if (!HasTransport())
        {
            m_log.Add(*BvLogV2::g_warning, noTransport);
            return;
        }
        if (userData == nullptr)
        {
            m_log.Add(*BvLogV2::g_warning, "OnWriteCompleted pUserData is empty");
            return;
        }
        const LowLevelTransport::WriteResult result{event, userData};
        // Capturing the local by reference works because PostToTransport runs the callable before
        // it returns.
        const bool posted = PostToTransport([&result](LowLevelTransport& t) {
            t.HandOverWriteResult(result);
        });
        if (!posted)
            m_log.Add(*BvLogV2::g_warning, noTransport);
    }

    void DriverCore::OnDataChunk(void* data, std::uint32_t length, std::uint32_t totalLength, std::uint32_t flags)
    {
        // Held across the join and the hand-over, so packets are handed on in the order their
        // chunks were processed. The transport lock is taken inside this one; code that needs both
        // must keep that order or risk a deadlock.
        std::lock_guard<std::mutex> lock(m_recvMutex);
        if (!HasTransport())
        {
            m_log.Add(*BvLogV2::g_warning, "Data received but there wasn't initializing, ignore the data");
            return;
        }
        const std::string error =
            m_joiner.Add(data, length, totalLength, flags, [this](const Utils::ByteArray& packet) { HandOn(packet); });
        if (!error.empty())
            m_log.Add(*BvLogV2::g_error, "ChannelEventProc data chunk dropped, {}: length {}, total {}, flags {}",
                      error, length, totalLength, flags);
    }

    // Relies on the receive lock taken in OnDataChunk, which guards m_recvDropped.
    void DriverCore::HandOn(const Utils::ByteArray& packet)
    {
        bool dropped = false;
        std::size_t waiting = 0;
        const bool posted = PostToTransport([&](LowLevelTransport& t) {
            std::atomic<std::size_t>& queued = t.QueuedRecvBytes();
            waiting = queued.load();
            // The new packet counts towards the limit of 4194304 bytes: with 4000000 waiting, a
            // packet of 194304 bytes still fits, and one of 194305 is dropped.
            if (waiting + packet.Size() > c_maxQueuedRecvBytes)
            {
                dropped = true;
                return;
            }
            // Counted before the hand-over, so that a transport thread taking the packet at once
            // cannot bring the unsigned counter below zero.
            queued += packet.Size();
            t.HandOverPacket(packet);
        });
        if (!posted)
        {
            m_log.Add(*BvLogV2::g_warning, "Data received but there wasn't initializing, ignore the data");
            return;
        }
        if (dropped)
        {
            // The first drop of a run is logged and the others are only counted: after five drops
            // the next accepted packet logs 5 and sets the count back to 0.
            if (m_recvDropped++ == 0)
                m_log.Add(*BvLogV2::g_error,
                          "Received data dropped: {} bytes wait for the transport's thread (limit {})", waiting,
                          c_maxQueuedRecvBytes);
            return;
        }
        if (m_recvDropped != 0)
        {
            m_log.Add(*BvLogV2::g_warning, "Received data handed on again, {} packets dropped", m_recvDropped);
            m_recvDropped = 0;
        }
    }
}

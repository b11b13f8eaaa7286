// The calls the plug-in makes through the entry-point table (init, open, close, write, plain and
// extended), the current host they find, and the hooks the open and write calls run.

#include "Host.h"
#include "BriefLock.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace HostEmu
{
    namespace
    {
        // The entry points are static functions without a host argument, so they find their host
        // here. It is atomic because plug-in threads may read it while Create replaces it.
        std::atomic<Host*> g_host{nullptr};

        Host& TheHost()
        {
            Host* host = g_host.load();
            if (host == nullptr)
                throw std::logic_error("no host");
            return *host;
        }

        // A channel name field: 8 bytes, not necessarily terminated.
        std::string ChannelName(const char* field)
        {
            // A name that fills the field has no terminator; strnlen stops at the field's size
            // instead of reading on.
            return field == nullptr ? std::string("<null>") : std::string(field, ::strnlen(field, CHANNEL_NAME_SIZE));
        }
    }

    Host& Host::Create(const HostConfig& config)
    {
        // Hosts are never destroyed: a late call from a plug-in thread still finds valid memory.
        static std::mutex mutex;
        static auto* all = new std::vector<Host*>();  // keeps them reachable for the leak checker
        std::lock_guard<std::mutex> lock(mutex);
        // The old host's threads are stopped before the new host becomes the one the entry points
        // find.
        if (Host* old = g_host.load())
            old->StopThreads();
        all->push_back(new Host(config));
        g_host = all->back();
        return *all->back();
    }

    // The plain call brings no init handle, so DoInit gets null, meaning nothing to complain of,
    // and the plug-in receives the address of m_plainInitHandle as its handle.
    std::uint32_t Host::Init(void** ppInitHandle, CHANNEL_DEF* channel, std::int32_t count, std::uint32_t version,
                             ChannelInitEventFn fn)
    {
        Host& host = TheHost();
        host.m_initFn = fn;
        const std::uint32_t rc = host.DoInit(nullptr, channel, count, version);
        if (ppInitHandle != nullptr)
            *ppInitHandle = &host.m_plainInitHandle;
        return rc;
    }

    std::uint32_t Host::InitEx(void*, void*, void* initHandle, CHANNEL_DEF* channel, std::int32_t count,
                               std::uint32_t version, ChannelInitEventExFn fn)
    {
        Host& host = TheHost();
        host.m_initFnEx = fn;
        // DoInit is told only of a wrong handle: the host's own is turned into null, another one
        // is passed on and counted as a mismatch.
        return host.DoInit(initHandle == &host.m_entryInitHandle ? nullptr : initHandle, channel, count, version);
    }

    // Wrong arguments are counted and do not change the answer, which is the configured initRc. A
    // scenario reads the counts afterwards.
    std::uint32_t Host::DoInit(void* wrongHandle, const CHANNEL_DEF* channel, std::int32_t count, std::uint32_t version)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Count("init_calls");
        if (wrongHandle != nullptr)
            Count("init_handle_mismatch");
        if (channel == nullptr || count != 1 || version != 1)
            Count("init_bad_args");
        if (channel != nullptr)
        {
            m_texts["init_channel"] = ChannelName(channel->name);
            m_texts["init_options"] = std::to_string(channel->options);
        }
        return m_config.initRc;
    }

    std::uint32_t Host::Open(void* initHandle, std::uint32_t* pOpenHandle, char* name, ChannelOpenEventFn fn)
    {
        Host& host = TheHost();
        // Stored before DoOpen hands out the handle, so an event for that handle finds its
        // callback.
        host.m_openFn = fn;
        const std::uint32_t rc = host.DoOpen(initHandle, pOpenHandle, name);
        // Runs after DoOpen has released the lock and before the plug-in gets its return code: the
        // hook acts while the open call is still under way.
        host.RunOpenHook();
        return rc;
    }

    std::uint32_t Host::OpenEx(void* initHandle, std::uint32_t* pOpenHandle, char* name, ChannelOpenEventExFn fn)
    {
        Host& host = TheHost();
        host.m_openFnEx = fn;
        const std::uint32_t rc = host.DoOpen(initHandle, pOpenHandle, name);
        host.RunOpenHook();
        return rc;
    }

    void Host::SetOpenHook(std::function<void ()> hook)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_openHook = std::move(hook);
    }

    // The hook runs once, at the nth write from now, with nth counted from 1. For 3, the next two
    // writes lower the countdown to 2 and 1, and the third brings it to 0 and runs it.
    void Host::SetWriteHook(std::size_t nth, std::function<void ()> hook)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_writeHook = std::move(hook);
        m_writeHookCountdown = nth;
    }

    void Host::RunWriteHook()
    {
        std::function<void ()> hook;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // The countdown moves only while a hook is set.
            if (!m_writeHook || --m_writeHookCountdown != 0)
                return;
            // Swapping it out empties the member, which makes the hook run once, and lets it run
            // without the lock, so it may write or set another hook itself.
            hook.swap(m_writeHook);
        }
        hook();
    }

    void Host::RunOpenHook()
    {
        std::function<void ()> hook;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Taken out under the lock and run without it, as in RunWriteHook; later opens find
            // none until SetOpenHook is called again.
            hook.swap(m_openHook);
        }
        if (hook)
            hook();
    }

    std::uint32_t Host::DoOpen(void* initHandle, std::uint32_t* pOpenHandle, const char* name)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Count("open_calls");
        // A wrong handle is counted only; the open goes on.
        if (initHandle != PluginInitHandle())
            Count("open_handle_mismatch");
        m_texts["open_channel"] = ChannelName(name);
        // A configured failure leaves the plug-in's handle variable untouched and m_openHandle as
        // it was.
        if (m_config.openRc != CHANNEL_RC_OK || pOpenHandle == nullptr)
            return m_config.openRc;
        *pOpenHandle = m_nextOpenHandle++;
        // The handle that writes and recorded chunks are compared with. Every successful open gets
        // a new number, so a write with an earlier handle shows up as write_bad_handle.
        m_openHandle = *pOpenHandle;
        return CHANNEL_RC_OK;
    }

    // Only counts the call. m_openHandle stays until Disconnect clears it, and writes still
    // pending are finished as usual.
    std::uint32_t Host::Close(std::uint32_t)
    {
        Host& host = TheHost();
        std::lock_guard<std::mutex> lock(host.m_mutex);
        host.Count("close_calls");
        return CHANNEL_RC_OK;
    }

    std::uint32_t Host::CloseEx(void*, std::uint32_t openHandle)
    {
        return Close(openHandle);
    }

    // Fills in the plain handle so that both kinds of write share DoWrite and its checks.
    std::uint32_t Host::Write(std::uint32_t openHandle, void* data, std::uint32_t length, void* userData)
    {
        Host& host = TheHost();
        return host.DoWrite(&host.m_plainInitHandle, openHandle, data, length, userData);
    }

    std::uint32_t Host::WriteEx(void* initHandle, std::uint32_t openHandle, void* data, std::uint32_t length,
                                void* userData)
    {
        return TheHost().DoWrite(initHandle, openHandle, data, length, userData);
    }

    std::uint32_t Host::DoWrite(void* initHandle, std::uint32_t openHandle, void* data, std::uint32_t length,
                                void* userData)
    {
        // Checked, counted and queued under one lock, as a host queues the bytes for its network;
        // the waiters, the tap and the host's thread are told after it. The writer frees the bytes
        // only on its own thread, after this call: they stay valid until then.
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        std::uint32_t rc = CHANNEL_RC_OK;
        bool notify = false;
        const WriteTap* tap = nullptr;
        bool post = false;
        {
            const BriefLock lock(m_mutex);
            // Read under the lock WaitAfterWrites raises it under; without waiters the notify is
            // skipped.
            notify = m_writeWaiters > 0;
            rc = AcceptWrite(initHandle, openHandle, data, length, userData);
            if (rc == CHANNEL_RC_OK)
            {
                // The copy serves CheckUnchanged at completion; without recordStreams the entry
                // holds only the plug-in's pointer.
                m_pending.push_back(PendingWrite{openHandle, data, length, userData,
                                                 m_config.recordStreams ? std::vector<std::uint8_t>(bytes, bytes + length)
                                                                        : std::vector<std::uint8_t>()});
                m_outstanding = m_pending.size();
                // High-water marks, never lowered here; WaitOutstanding relies on this one.
                m_outstandingMax = std::max<std::uint64_t>(m_outstandingMax, m_pending.size());
                m_pendingBytes += length;
                m_outstandingBytesMax = std::max(m_outstandingBytesMax, m_pendingBytes);
                if (!m_config.deliverOnComplete)
                    tap = KeepForTap(data, length);
                // One drain on the host's thread takes every write that came before it ran; while
                // no more writes are outstanding than the lag allows there is nothing to complete.
                // A link or a timer finishes the writes on the link's thread instead.
                post = m_config.writes != WriteMode::Hold && m_linkRate.load() == 0 && m_config.completeEvery == 0 &&
                       !m_drainPosted && m_pending.size() > m_config.completeLag;
                // DrainLagging measures from this moment how long the host's thread kept the drain
                // waiting.
                if (post)
                    m_drainPostedAt = std::chrono::steady_clock::now();
                // Stays set until the drain runs, so a burst of writes posts one drain and not one
                // each.
                m_drainPosted = m_drainPosted || post;
            }
        }
        // Notified after the lock is released, so a woken waiter does not run straight into it.
        if (notify)
            m_writeCame.notify_all();
        if (tap != nullptr)
            CallTap(*tap);
        if (post)
            m_thread.Post([this]() { DrainLagging(); });
        // Last of all, and for refused writes too: the write is already queued and announced when
        // the hook runs, but the plug-in's call has not returned.
        RunWriteHook();
        return rc;
    }

    // Called with m_mutex held. Wrong handles or user data are only counted; a write is refused
    // for being empty or by the configured writeRc. Anything but CHANNEL_RC_OK keeps DoWrite from
    // queueing it, so no completion event follows.
    std::uint32_t Host::AcceptWrite(void* initHandle, std::uint32_t openHandle, const void* data,
                                    std::uint32_t length, void* userData)
    {
        ++m_writeCalls;
        // The text is rebuilt only when the handle changes, which spares a string for each write.
        if (m_writeHandle != openHandle)
        {
            m_writeHandle = openHandle;
            m_texts["write_handle"] = std::to_string(openHandle);
        }
        if (initHandle != PluginInitHandle())
            Count("write_init_handle_mismatch");
        if (openHandle != m_openHandle.load())
            Count("write_bad_handle");
        // The plug-in is expected to pass the data pointer itself as user data, which comes back
        // to it with the completion event.
        if (userData != data)
            Count("write_user_data_mismatch");
        if (data == nullptr || length == 0)
        {
            Count("write_empty");
            return 1;
        }
        if (m_config.recordStreams)
        {
            const auto* bytes = static_cast<const std::uint8_t*>(data);
            m_written.insert(m_written.end(), bytes, bytes + length);
            m_writeSizes.push_back(length);
        }
        // Sizes and recorded bytes include writes that the configured writeRc refuses below; empty
        // ones have already left.
        m_writeBytes += length;
        m_writeMaxSize = std::max<std::uint64_t>(m_writeMaxSize, length);
        if (length > 1600)
            Count("write_above_1600");
        if (m_config.writeRc != CHANNEL_RC_OK)
            Count("write_failed");
        return m_config.writeRc;
    }
}

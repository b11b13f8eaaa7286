#include "Host.h"
#include "ProcessView.h"

#include <algorithm>
#include <memory>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace HostEmu
{
    namespace
    {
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
            return field == nullptr ? std::string("<null>") : std::string(field, ::strnlen(field, CHANNEL_NAME_SIZE));
        }

        // Writes a table into a zero-filled buffer of 8-byte words, at least as long as declared.
        template<class TTable>
        std::vector<std::uint64_t> MakeTable(const HostConfig& config, TTable table)
        {
            const std::size_t minimum = CHANNEL_ENTRY_POINTS_SIZE + (config.marker ? 4 : 0);
            const std::size_t bytes = std::max<std::size_t>(config.cbSize, minimum);
            std::vector<std::uint64_t> words((bytes + 7) / 8, 0);
            std::memcpy(words.data(), &table, sizeof(table));
            if (config.marker)
                std::memcpy(reinterpret_cast<char*>(words.data()) + CHANNEL_ENTRY_POINTS_SIZE, &*config.marker, 4);
            return words;
        }

        // The host's lock on the paths every write and packet takes. Each holder keeps it for a
        // moment (a write's counts, a packet's, the writes due), so who finds it taken tries a
        // while before sleeping: a sleep and its wake-up cost both threads far more than the wait.
        class BriefLock
        {
        public:
            explicit BriefLock(std::mutex& mutex) : m_mutex(mutex)
            {
                for (int i = 0; i < c_tries; ++i)
                {
                    if (m_mutex.try_lock())
                        return;
                    CpuRelax();
                }
                m_mutex.lock();
            }
            ~BriefLock() { m_mutex.unlock(); }
            BriefLock(const BriefLock&) = delete;
            BriefLock& operator=(const BriefLock&) = delete;

        private:
            static constexpr int c_tries = 64;

            static void CpuRelax()
            {
#if defined(__x86_64__) || defined(__i386__)
                __builtin_ia32_pause();
#elif defined(__aarch64__)
                asm volatile("yield");
#endif
            }

            std::mutex& m_mutex;
        };

        const char* const c_counterKeys[] = {
            "init_calls", "init_handle_mismatch", "init_bad_args", "open_calls", "open_handle_mismatch",
            "close_calls", "write_calls", "write_bytes", "write_failed", "write_bad_handle",
            "write_user_data_mismatch", "write_init_handle_mismatch", "write_empty", "write_max_size",
            "write_above_1600", "outstanding", "outstanding_max", "outstanding_bytes_max", "completed", "cancelled",
            "write_changed_before_completion", "init_events", "channel_events", "events_without_callback",
            "chunks", "chunk_bytes", "packets_sent", "drain_late_ms_max"};
    }

    Host& Host::Create(const HostConfig& config)
    {
        // Hosts are never destroyed: a late call from a plug-in thread still finds valid memory.
        static std::mutex mutex;
        static auto* all = new std::vector<Host*>();  // keeps them reachable for the leak checker
        std::lock_guard<std::mutex> lock(mutex);
        if (Host* old = g_host.load())
            old->StopThreads();
        all->push_back(new Host(config));
        g_host = all->back();
        return *all->back();
    }

    Host::Host(const HostConfig& config) : m_config(config)
    {
        const auto has = [&](const char* name) { return m_config.nullFunctions.count(name) == 0; };
        CHANNEL_ENTRY_POINTS plain{m_config.cbSize, 1, has("init") ? &Host::Init : nullptr,
                                   has("open") ? &Host::Open : nullptr, has("close") ? &Host::Close : nullptr,
                                   has("write") ? &Host::Write : nullptr};
        CHANNEL_ENTRY_POINTS_EX ex{m_config.cbSize, 1, has("init") ? &Host::InitEx : nullptr,
                                   has("open") ? &Host::OpenEx : nullptr, has("close") ? &Host::CloseEx : nullptr,
                                   has("write") ? &Host::WriteEx : nullptr};
        m_plainTable = MakeTable(m_config, plain);
        m_exTable = MakeTable(m_config, ex);
        for (const char* key : c_counterKeys)
            m_counters[key] = 0;
        if (m_config.linkRate > 0)
            SetLinkRate(m_config.linkRate);
    }

    void Host::SetLinkRate(std::uint64_t bytesPerSecond)
    {
        if (m_config.writes == WriteMode::Hold)
            return;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_linkRate = bytesPerSecond;
            if (bytesPerSecond > 0 && !m_link.joinable())
                m_link = std::thread([this]() {
                    RegisterHostThread();
                    LinkLoop();
                });
        }
        if (bytesPerSecond == 0)
            m_thread.Run([this]() {
                FinishWrites(static_cast<std::size_t>(-1),
                             m_config.writes == WriteMode::Cancel ? CHANNEL_EVENT_WRITE_CANCELLED
                                                                  : CHANNEL_EVENT_WRITE_COMPLETE,
                             false);
            });
    }

    bool Host::ChangeLinkRate(std::uint64_t bytesPerSecond)
    {
        // Under the lock, as SetLinkRate sets it: a link taken away meanwhile is not brought back.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (bytesPerSecond == 0 || m_linkRate.load() == 0)
            return false;
        m_linkRate = bytesPerSecond;
        return true;
    }

    void Host::StopThreads()
    {
        m_linkStop = true;
        std::thread link;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            link.swap(m_link);
        }
        if (link.joinable())
            link.join();
        m_thread.Stop();
    }

    CHANNEL_ENTRY_POINTS* Host::PlainTable()
    {
        return reinterpret_cast<CHANNEL_ENTRY_POINTS*>(m_plainTable.data());
    }

    CHANNEL_ENTRY_POINTS_EX* Host::ExTable()
    {
        return reinterpret_cast<CHANNEL_ENTRY_POINTS_EX*>(m_exTable.data());
    }

    void* Host::EntryInitHandle()
    {
        return m_config.nullInitHandle ? nullptr : &m_entryInitHandle;
    }

    void* Host::PluginInitHandle() const
    {
        return m_initFnEx.load() != nullptr ? const_cast<char*>(&m_entryInitHandle)
                                            : const_cast<char*>(&m_plainInitHandle);
    }

    // ---- the host's functions --------------------------------------------------------------------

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
        return host.DoInit(initHandle == &host.m_entryInitHandle ? nullptr : initHandle, channel, count, version);
    }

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
        host.m_openFn = fn;
        const std::uint32_t rc = host.DoOpen(initHandle, pOpenHandle, name);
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
            if (!m_writeHook || --m_writeHookCountdown != 0)
                return;
            hook.swap(m_writeHook);
        }
        hook();
    }

    void Host::RunOpenHook()
    {
        std::function<void ()> hook;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            hook.swap(m_openHook);
        }
        if (hook)
            hook();
    }

    std::uint32_t Host::DoOpen(void* initHandle, std::uint32_t* pOpenHandle, const char* name)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Count("open_calls");
        if (initHandle != PluginInitHandle())
            Count("open_handle_mismatch");
        m_texts["open_channel"] = ChannelName(name);
        if (m_config.openRc != CHANNEL_RC_OK || pOpenHandle == nullptr)
            return m_config.openRc;
        *pOpenHandle = m_nextOpenHandle++;
        m_openHandle = *pOpenHandle;
        return CHANNEL_RC_OK;
    }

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
            notify = m_writeWaiters > 0;
            rc = AcceptWrite(initHandle, openHandle, data, length, userData);
            if (rc == CHANNEL_RC_OK)
            {
                m_pending.push_back(PendingWrite{openHandle, data, length, userData,
                                                 m_config.recordStreams ? std::vector<std::uint8_t>(bytes, bytes + length)
                                                                        : std::vector<std::uint8_t>()});
                m_outstanding = m_pending.size();
                m_outstandingMax = std::max<std::uint64_t>(m_outstandingMax, m_pending.size());
                m_pendingBytes += length;
                m_outstandingBytesMax = std::max(m_outstandingBytesMax, m_pendingBytes);
                if (!m_config.deliverOnComplete)
                    tap = KeepForTap(data, length);
                // One drain on the host's thread takes every write that came before it ran; while
                // no more writes are outstanding than the lag allows there is nothing to complete.
                post = m_config.writes != WriteMode::Hold && m_linkRate.load() == 0 && !m_drainPosted &&
                       m_pending.size() > m_config.completeLag;
                if (post)
                    m_drainPostedAt = std::chrono::steady_clock::now();
                m_drainPosted = m_drainPosted || post;
            }
        }
        if (notify)
            m_writeCame.notify_all();
        if (tap != nullptr)
            CallTap(*tap);
        if (post)
            m_thread.Post([this]() { DrainLagging(); });
        RunWriteHook();
        return rc;
    }

    std::uint32_t Host::AcceptWrite(void* initHandle, std::uint32_t openHandle, const void* data,
                                    std::uint32_t length, void* userData)
    {
        ++m_writeCalls;
        if (m_writeHandle != openHandle)
        {
            m_writeHandle = openHandle;
            m_texts["write_handle"] = std::to_string(openHandle);
        }
        if (initHandle != PluginInitHandle())
            Count("write_init_handle_mismatch");
        if (openHandle != m_openHandle.load())
            Count("write_bad_handle");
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
        m_writeBytes += length;
        m_writeMaxSize = std::max<std::uint64_t>(m_writeMaxSize, length);
        if (length > 1600)
            Count("write_above_1600");
        if (m_config.writeRc != CHANNEL_RC_OK)
            Count("write_failed");
        return m_config.writeRc;
    }

    const WriteTap* Host::KeepForTap(const void* data, std::uint32_t length)
    {
        if (!m_writeTap)
            return nullptr;
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        m_tapBytes.m_bytes.insert(m_tapBytes.m_bytes.end(), bytes, bytes + length);
        m_tapBytes.m_sizes.push_back(length);
        if (m_tapTold)
            return nullptr;
        m_tapTold = true;
        ++m_tapCalls;
        return m_writeTap.get();
    }

    const WriteTap* Host::KeepCompleted(const PendingWrite& write, std::uint32_t event)
    {
        // The writer keeps the bytes valid until it hears the completion, which comes after this.
        if (!m_config.deliverOnComplete || event != CHANNEL_EVENT_WRITE_COMPLETE)
            return nullptr;
        return KeepForTap(write.m_data, write.m_length);
    }

    void Host::CallTap(const WriteTap& tap)
    {
        try
        {
            tap();
        }
        catch (...)
        {
            --m_tapCalls;
            throw;
        }
        --m_tapCalls;
    }

    void Host::SetWriteTap(WriteTap tap)
    {
        std::unique_ptr<WriteTap> old;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            old = std::move(m_writeTap);
            if (tap)
                m_writeTap = std::make_unique<WriteTap>(std::move(tap));
            m_tapBytes.m_bytes.clear();
            m_tapBytes.m_sizes.clear();
            m_tapTold = false;
        }
        // A writer that took the old tap under the lock may still be inside it.
        while (m_tapCalls.load() != 0)
            std::this_thread::yield();
    }

    void Host::TakeWritten(WrittenBytes& into)
    {
        const BriefLock lock(m_mutex);
        std::swap(into, m_tapBytes);
        m_tapTold = false;
    }

    // ---- writes --------------------------------------------------------------------------------

    void Host::DrainLagging()
    {
        const std::uint32_t event =
            m_config.writes == WriteMode::Cancel ? CHANNEL_EVENT_WRITE_CANCELLED : CHANNEL_EVENT_WRITE_COMPLETE;
        // The writes due are taken, checked and counted under one lock, then finished in order;
        // the list keeps its room from pass to pass.
        std::vector<PendingWrite>& due = m_due;
        due.clear();
        const WriteTap* tap = nullptr;
        {
            const BriefLock lock(m_mutex);
            m_drainPosted = false;
            NoteLate(std::chrono::steady_clock::now() - m_drainPostedAt);
            const std::size_t keep = m_config.completeLag - m_config.completeLag / 4;
            while (m_pending.size() > keep)
                due.push_back(TakePending(false));
            m_outstanding = m_pending.size();
            if (due.empty())
                return;
            tap = AccountFinished(due, event);
        }
        if (tap != nullptr)
            CallTap(*tap);
        for (const PendingWrite& write : due)
            DeliverChannelEvent(write.m_openHandle, event, write.m_userData, write.m_length, write.m_length, 0);
    }

    void Host::NoteLate(std::chrono::steady_clock::duration late)
    {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(late).count();
        m_drainLateMsMax = std::max<std::uint64_t>(m_drainLateMsMax, static_cast<std::uint64_t>(std::max<long long>(ms, 0)));
    }

    const WriteTap* Host::AccountFinished(const std::vector<PendingWrite>& due, std::uint32_t event)
    {
        const WriteTap* tap = nullptr;
        for (const PendingWrite& write : due)
        {
            CheckUnchanged(write);
            const WriteTap* told = KeepCompleted(write, event);
            tap = told != nullptr ? told : tap;
        }
        (event == CHANNEL_EVENT_WRITE_COMPLETE ? m_completed : m_cancelled) += due.size();
        CountChannelEvents(due.size());
        return tap;
    }

    void Host::LinkLoop()
    {
        using Clock = std::chrono::steady_clock;
        const std::uint32_t event =
            m_config.writes == WriteMode::Cancel ? CHANNEL_EVENT_WRITE_CANCELLED : CHANNEL_EVENT_WRITE_COMPLETE;
        double credit = 0;
        Clock::time_point last = Clock::now();
        while (!m_linkStop.load())
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const Clock::time_point now = Clock::now();
            const double seconds = std::chrono::duration<double>(now - last).count();
            const Clock::duration tickLate = now - last - std::chrono::milliseconds(1);
            last = now;
            const double rate = static_cast<double>(m_linkRate.load());
            if (rate == 0 || now.time_since_epoch().count() < m_linkPausedUntilNs.load())
            {
                credit = 0;
                continue;
            }
            // What a late tick may catch up on: 20 ms of the rate, and at least two full writes.
            credit = std::min(std::max(rate / 50, 2.0 * 1600), credit + rate * seconds);
            std::vector<PendingWrite> due;
            const WriteTap* tap = nullptr;
            {
                const BriefLock lock(m_mutex);
                NoteLate(tickLate);
                if (m_linkRate.load() == 0)
                    continue;  // SetLinkRate(0) finishes what waits
                // Checked again under the lock: a pause set since the check above holds every
                // write made after it (writes are queued under this lock).
                if (now.time_since_epoch().count() < m_linkPausedUntilNs.load())
                    continue;
                TakeDue(credit, due);
                if (due.empty())
                    continue;
                tap = AccountFinished(due, event);
            }
            if (tap != nullptr)
                CallTap(*tap);
            auto writes = std::make_shared<std::vector<PendingWrite>>(std::move(due));
            m_thread.Post([this, writes, event, posted = Clock::now()]() {
                {
                    const BriefLock lock(m_mutex);
                    NoteLate(Clock::now() - posted);
                }
                for (const PendingWrite& write : *writes)
                    DeliverChannelEvent(write.m_openHandle, event, write.m_userData, write.m_length, write.m_length, 0);
            });
        }
    }

    void Host::TakeDue(double& credit, std::vector<PendingWrite>& due)
    {
        const std::size_t lag = m_config.completeLag;
        m_linkBatch = m_linkBatch || m_pending.size() > lag;
        const std::size_t keep = m_linkBatch ? lag - lag / 4 : m_pending.size();
        while (m_pending.size() > keep && credit >= m_pending.front().m_length)
        {
            credit -= m_pending.front().m_length;
            due.push_back(TakePending(false));
        }
        m_outstanding = m_pending.size();
        if (m_pending.size() > keep)
            return;
        m_linkBatch = false;
        credit = 0;  // an idle link saves nothing up
    }

    bool Host::PauseLink(std::chrono::milliseconds pause)
    {
        if (m_linkRate.load() == 0)
            return false;
        const auto until = std::chrono::steady_clock::now() + pause;
        m_linkPausedUntilNs = std::chrono::duration_cast<std::chrono::steady_clock::duration>(until.time_since_epoch()).count();
        return true;
    }

    Host::PendingWrite Host::TakePending(bool newest)
    {
        PendingWrite write = std::move(newest ? m_pending.back() : m_pending.front());
        if (newest)
            m_pending.pop_back();
        else
            m_pending.pop_front();
        m_pendingBytes -= write.m_length;
        return write;
    }

    std::size_t Host::FinishWrites(std::size_t count, std::uint32_t event, bool newestFirst)
    {
        std::vector<PendingWrite> taken;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            while (taken.size() < count && !m_pending.empty())
                taken.push_back(TakePending(newestFirst));
            m_outstanding = m_pending.size();
        }
        for (const PendingWrite& write : taken)
            Finish(write, event);
        return taken.size();
    }

    void Host::Finish(const PendingWrite& write, std::uint32_t event)
    {
        const WriteTap* tap = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            CheckUnchanged(write);
            ++(event == CHANNEL_EVENT_WRITE_COMPLETE ? m_completed : m_cancelled);
            tap = KeepCompleted(write, event);
        }
        if (tap != nullptr)
            CallTap(*tap);
        ChannelEvent(write.m_openHandle, event, write.m_userData, write.m_length, write.m_length, 0);
    }

    void Host::CheckUnchanged(const PendingWrite& write)
    {
        // The plug-in must keep the bytes, unchanged, until the write is finished.
        if (m_config.recordStreams && std::memcmp(write.m_data, write.m_bytes.data(), write.m_length) != 0)
            Count("write_changed_before_completion");
    }

    bool Host::WaitWrites(std::size_t n, std::chrono::milliseconds limit)
    {
        return WaitAfterWrites([&]() { return m_writeCalls >= n; }, limit);
    }

    bool Host::WaitOutstanding(std::size_t n, std::chrono::milliseconds limit)
    {
        return WaitAfterWrites([&]() { return m_outstandingMax >= n; }, limit);
    }

    bool Host::WaitAfterWrites(const std::function<bool()>& done, std::chrono::milliseconds limit)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        ++m_writeWaiters;
        const bool came = m_writeCame.wait_for(lock, limit, done);
        --m_writeWaiters;
        return came;
    }

    void Host::Settle()
    {
        if (m_config.writes != WriteMode::Hold)
            m_thread.Run([this]() {
                const std::uint32_t event = m_config.writes == WriteMode::Cancel ? CHANNEL_EVENT_WRITE_CANCELLED
                                                                                 : CHANNEL_EVENT_WRITE_COMPLETE;
                FinishWrites(static_cast<std::size_t>(-1), event, false);
            });
        m_thread.WaitIdle();
    }

    // ---- events ----------------------------------------------------------------------------------

    void Host::InitEvent(std::uint32_t event, void* data, std::uint32_t length)
    {
        const ChannelInitEventFn fn = m_initFn.load();
        const ChannelInitEventExFn fnEx = m_initFnEx.load();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            Count(fn == nullptr && fnEx == nullptr ? "events_without_callback" : "init_events");
        }
        if (fnEx != nullptr)
            fnEx(nullptr, &m_entryInitHandle, event, data, length);
        else if (fn != nullptr)
            fn(&m_plainInitHandle, event, data, length);
    }

    void Host::Connect(const std::string& server)
    {
        // Exactly the name's bytes, a zero after them only when asked: an unterminated name read
        // past its length shows under the address sanitizer.
        std::vector<char> name(server.begin(), server.end());
        if (m_config.terminatedServerName)
            name.push_back('\0');
        InitEvent(CHANNEL_EVENT_CONNECTED, server.empty() ? nullptr : name.data(),
                  static_cast<std::uint32_t>(server.size()));
    }

    void Host::Disconnect()
    {
        InitEvent(CHANNEL_EVENT_DISCONNECTED);
        m_openHandle = 0;
    }

    void Host::ChannelEvent(std::uint32_t openHandle, std::uint32_t event, void* data, std::uint32_t length,
                            std::uint32_t total, std::uint32_t flags)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            CountChannelEvents(1);
        }
        DeliverChannelEvent(openHandle, event, data, length, total, flags);
    }

    void Host::CountChannelEvents(std::uint64_t n)
    {
        const bool callback = m_openFn.load() != nullptr || m_openFnEx.load() != nullptr;
        (callback ? m_channelEvents : m_eventsWithoutCallback) += n;
    }

    void Host::DeliverChannelEvent(std::uint32_t openHandle, std::uint32_t event, void* data, std::uint32_t length,
                                   std::uint32_t total, std::uint32_t flags)
    {
        const ChannelOpenEventFn fn = m_openFn.load();
        const ChannelOpenEventExFn fnEx = m_openFnEx.load();
        if (fnEx != nullptr)
            fnEx(nullptr, openHandle, event, data, length, total, flags);
        else if (fn != nullptr)
            fn(openHandle, event, data, length, total, flags);
    }

    void Host::Chunk(std::uint32_t openHandle, const void* data, std::uint32_t length, std::uint32_t total,
                     std::uint32_t flags)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_chunks;
            m_chunkBytes += data == nullptr ? 0 : length;
            if (m_config.recordStreams && data != nullptr && openHandle == m_openHandle.load())
            {
                const auto* bytes = static_cast<const std::uint8_t*>(data);
                m_delivered.insert(m_delivered.end(), bytes, bytes + length);
            }
        }
        ChannelEvent(openHandle, CHANNEL_EVENT_DATA_RECEIVED, const_cast<void*>(data), length, total, flags);
    }

    void Host::SendPacket(const std::vector<std::uint8_t>& packet, std::size_t chunkSize)
    {
        SendPacket(packet.data(), packet.size(), chunkSize);
    }

    void Host::SendPacket(const std::uint8_t* packet, std::size_t size, std::size_t chunkSize)
    {
        // Counted under one lock for the whole packet, then delivered chunk by chunk as Chunk does.
        const std::uint32_t openHandle = m_openHandle.load();
        const std::size_t chunks = (size + chunkSize - 1) / chunkSize;
        {
            const BriefLock lock(m_mutex);
            ++m_packetsSent;
            if (chunks > 0)
            {
                m_chunks += chunks;
                m_chunkBytes += size;
                if (m_config.recordStreams && openHandle == m_openHandle.load())
                    m_delivered.insert(m_delivered.end(), packet, packet + size);
                CountChannelEvents(chunks);
            }
        }
        const auto total = static_cast<std::uint32_t>(size);
        for (std::size_t offset = 0; offset < size; offset += chunkSize)
        {
            const std::size_t length = std::min(chunkSize, size - offset);
            std::uint32_t flags = CHANNEL_FLAG_MIDDLE;
            if (offset == 0)
                flags |= CHANNEL_FLAG_FIRST;
            if (offset + length == size)
                flags |= CHANNEL_FLAG_LAST;
            DeliverChannelEvent(openHandle, CHANNEL_EVENT_DATA_RECEIVED, const_cast<std::uint8_t*>(packet + offset),
                                static_cast<std::uint32_t>(length), total, flags);
        }
    }

    void Host::WriteEvent(std::uint32_t event, void* userData)
    {
        ChannelEvent(m_openHandle.load(), event, userData, 0, 0, 0);
    }

    // ---- counters ------------------------------------------------------------------------------

    void Host::Count(const std::string& key, std::uint64_t add)
    {
        m_counters[key] += add;
    }

    std::string Host::Report() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::map<std::string, std::string> all(m_texts.begin(), m_texts.end());
        for (const auto& [key, value] : m_counters)
            all[key] = std::to_string(value);
        std::ostringstream out;
        for (const auto& [key, value] : all)
            out << key << "=" << value << "\n";
        return out.str();
    }

    std::uint64_t Host::Counter(const std::string& key) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_counters.find(key);
        return it == m_counters.end() ? 0 : it->second;
    }

    std::vector<std::uint8_t> Host::DeliveredStream() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_delivered;
    }

    std::vector<std::uint8_t> Host::WrittenStream() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_written;
    }

    std::vector<std::size_t> Host::WriteSizes() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_writeSizes;
    }

    std::vector<std::uint8_t> MakePacket(std::size_t length, std::uint32_t seq)
    {
        std::vector<std::uint8_t> packet(length);
        for (std::size_t i = 0; i < length; ++i)
            packet[i] = static_cast<std::uint8_t>(seq * 131u + i * 7u);
        for (std::size_t i = 0; i < 4 && i < length; ++i)
            packet[i] = static_cast<std::uint8_t>(seq >> (24 - 8 * i));
        return packet;
    }
}

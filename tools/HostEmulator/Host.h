#pragma once
// The emulated host: what a virtual-desktop client offers a channel plug-in, written from the
// channel interface alone (VMware/Shared/ChannelEntryPoints.h). It builds the plain or extended
// entry-point table, serves the plug-in's init, open, close and write calls, delivers connection
// and channel events to the callbacks the plug-in registered, cuts packets into chunks with the
// first/last flags and the total length, completes, cancels or holds writes (at once, lagging, by a
// timer, or paced by a slow link of a set rate that can pause), and counts all of it. Nothing of
// the plug-in's code is linked: a host program reaches the plug-in only through the table and the
// module's exported entries.
//
// One current host per process (the host's functions are plain C functions that find it); a new
// one replaces it (tests), and none is ever destroyed, so a late call from a plug-in thread
// always finds valid memory. Events run on the calling
// thread; write completions run on the host's own thread, later, in order, never inside the
// write call. Any thread may call the operations.
//
// Its sources: Host.cpp (making, tables, handles, stopping), HostEntries.cpp (the plug-in's calls
// and the current host), HostEvents.cpp (events into the plug-in), HostCompletion.cpp (pending
// writes, the lagging drain, finishing and waiting), HostLink.cpp (the slow link and the timer),
// HostTap.cpp (the write tap), HostReport.cpp (counters, report, recorded streams).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "HostThread.h"
#include "VMware/Shared/ChannelEntryPoints.h"

namespace HostEmu
{
    enum class WriteMode
    {
        Complete,  // each write completes later (write complete)
        Cancel,    // each write is cancelled later (write cancelled)
        Hold,      // writes wait for the scenario
    };

    struct HostConfig
    {
        std::uint32_t cbSize = CHANNEL_ENTRY_POINTS_SIZE;  // declared table size
        std::optional<std::uint32_t> marker;               // word after the four functions
        std::set<std::string> nullFunctions;               // of "init", "open", "close", "write"
        bool nullInitHandle = false;                       // the extended entry gets null
        std::uint32_t initRc = CHANNEL_RC_OK;
        std::uint32_t openRc = CHANNEL_RC_OK;
        std::uint32_t writeRc = CHANNEL_RC_OK;
        WriteMode writes = WriteMode::Complete;
        // Later completions wait while no more than this many writes are outstanding (a real
        // client keeps about 150); "settle" completes the rest. Once more are outstanding, one
        // pass on the host's thread completes the oldest until a quarter of the lag is free, as a
        // host reports in one go what its network took (the writer wakes it once per burst).
        std::size_t completeLag = 0;
        // The connected event's server name: with or without a terminating zero in the buffer
        // (its length never counts one).
        bool terminatedServerName = true;
        // An entry that answers 0 fails the whole connection: nothing more is sent to the plug-in.
        bool failConnectionOnEntryFailure = false;
        // Keep the delivered and written bytes (and each write's copy, checked at its completion);
        // off for long runs.
        bool recordStreams = true;
        // A slow link: bytes per second at which writes complete (or are cancelled), oldest first,
        // as a host's network takes them; 0: no link, writes finish as the mode and the lag say.
        // With a lag the link takes writes only once more than the lag wait, and then down to
        // three quarters of it, at its rate (a slow link that completes in batches). The written
        // bytes reach the write tap at the write, unless deliverOnComplete.
        std::uint64_t linkRate = 0;
        // A host's buffer in front of the slow link: its first writes, up to this many bytes while
        // none has waited for the link, are carried at once (a socket buffer taking them); 0: none.
        std::uint64_t linkBuffer = 0;
        // The write tap gets a write's bytes when the write completes, not when it is made, as a
        // real host's far side gets them once its network has carried them: a remote side then
        // sees the plug-in's bytes in the link's time. A cancelled write's bytes never reach it.
        bool deliverOnComplete = false;
        // A host that completes by a timer: every this many milliseconds (0: no timer) the link's
        // thread finishes, oldest first, what the link carried since the last tick (without a link,
        // every write outstanding), as a client that reports its network's results on a timer;
        // nothing between ticks. Not with a lag or held writes (the command line refuses both).
        std::uint32_t completeEvery = 0;
        // The time the link and the timer go by (pauses too); null: the steady clock. Tests move it.
        std::function<std::chrono::steady_clock::time_point ()> clock;
    };

    // The bytes of accepted writes, one after another, and each write's size, in order.
    struct WrittenBytes
    {
        std::vector<std::uint8_t> m_bytes;
        std::vector<std::size_t> m_sizes;
    };

    // Told, on the writing thread inside the write (after the host's lock is released), that
    // written bytes wait for TakeWritten: once per burst, not again until TakeWritten has run. It
    // should post a task that takes them, and neither wait for another thread nor call the host.
    // With deliverOnComplete it is told on the thread that completes the writes (the host's, the
    // link's, or a caller of FinishWrites or Settle), after the lock, before their completions.
    using WriteTap = std::function<void ()>;

    class Host
    {
    public:
        // Makes the process's current host; an earlier one stops its thread and is kept.
        static Host& Create(const HostConfig& config);

        const HostConfig& Config() const { return m_config; }

        // The tables an entry is given: zero-filled buffers of at least the declared size.
        CHANNEL_ENTRY_POINTS* PlainTable();
        CHANNEL_ENTRY_POINTS_EX* ExTable();
        void* EntryInitHandle();

        // Events into the plug-in, on the calling thread.
        void InitEvent(std::uint32_t event, void* data = nullptr, std::uint32_t length = 0);
        void Connect(const std::string& server);
        void Disconnect();
        void Chunk(std::uint32_t openHandle, const void* data, std::uint32_t length, std::uint32_t total,
                   std::uint32_t flags);
        // Cuts the packet into chunks of at most chunkSize bytes.
        void SendPacket(const std::vector<std::uint8_t>& packet, std::size_t chunkSize);
        void SendPacket(const std::uint8_t* packet, std::size_t size, std::size_t chunkSize);
        void WriteEvent(std::uint32_t event, void* userData);
        std::uint32_t OpenHandle() const { return m_openHandle.load(); }
        // The next open call runs the hook on its thread before it returns (outside the host's
        // lock), as a host whose open takes its time; once.
        void SetOpenHook(std::function<void ()> hook);
        // The n-th write call from now (1: the next) runs the hook on the writing thread, inside
        // the write, after the write is queued and outside the host's lock; once.
        void SetWriteHook(std::size_t nth, std::function<void ()> hook);

        // Replaces the write tap (null: none, and nothing is kept for a remote side); the bytes
        // kept so far are dropped. After it returns the old tap is not called again.
        void SetWriteTap(WriteTap tap);
        // Swaps the bytes kept since the last call into 'into', which should come empty: its
        // buffers (and their room) are what the host fills next, so a burst allocates nothing.
        void TakeWritten(WrittenBytes& into);

        // Completes (or cancels) held writes, oldest first or newest first; returns how many.
        std::size_t FinishWrites(std::size_t count, std::uint32_t event, bool newestFirst);
        // Waits until at least n write calls have come.
        bool WaitWrites(std::size_t n, std::chrono::milliseconds limit);
        // Waits until at least n writes have been outstanding at once.
        bool WaitOutstanding(std::size_t n, std::chrono::milliseconds limit);
        // Completes every outstanding write unless writes are held, and waits for the host thread.
        void Settle();
        // The link completes nothing for this long from now on (then goes on at its rate); false
        // without a link.
        bool PauseLink(std::chrono::milliseconds pause);
        // Changes the link's rate (0: no link any more; the writes it still held finish at once).
        void SetLinkRate(std::uint64_t bytesPerSecond);
        // The link carries this many bytes a second from its next tick on; a pause still holds and
        // the link thread goes on. False, changing nothing, without a link or for 0 (SetLinkRate(0)
        // takes the link away).
        bool ChangeLinkRate(std::uint64_t bytesPerSecond);

        HostThread& Thread() { return m_thread; }
        void StopThreads();

        // "key=value" lines of every counter, sorted by key.
        std::string Report() const;
        std::uint64_t Counter(const std::string& key) const;
        // The bytes of the data chunks delivered, and of the writes, each in order.
        std::vector<std::uint8_t> DeliveredStream() const;
        std::vector<std::uint8_t> WrittenStream() const;
        // Sizes of the writes, in order.
        std::vector<std::size_t> WriteSizes() const;

        // The host's functions (the table points at them).
        static std::uint32_t Init(void** ppInitHandle, CHANNEL_DEF* channel, std::int32_t count, std::uint32_t version,
                                  ChannelInitEventFn fn);
        static std::uint32_t InitEx(void* userParam, void* clientContext, void* initHandle, CHANNEL_DEF* channel,
                                    std::int32_t count, std::uint32_t version, ChannelInitEventExFn fn);
        static std::uint32_t Open(void* initHandle, std::uint32_t* pOpenHandle, char* name, ChannelOpenEventFn fn);
        static std::uint32_t OpenEx(void* initHandle, std::uint32_t* pOpenHandle, char* name,
                                    ChannelOpenEventExFn fn);
        static std::uint32_t Close(std::uint32_t openHandle);
        static std::uint32_t CloseEx(void* initHandle, std::uint32_t openHandle);
        static std::uint32_t Write(std::uint32_t openHandle, void* data, std::uint32_t length, void* userData);
        static std::uint32_t WriteEx(void* initHandle, std::uint32_t openHandle, void* data, std::uint32_t length,
                                     void* userData);

    private:
        // Waits until 'done' (asked under m_mutex, again after each write call) holds.
        bool WaitAfterWrites(const std::function<bool()>& done, std::chrono::milliseconds limit);

        struct PendingWrite
        {
            std::uint32_t m_openHandle;
            void* m_data;
            std::uint32_t m_length;
            void* m_userData;
            std::vector<std::uint8_t> m_bytes;  // as they were at the write
        };

        explicit Host(const HostConfig& config);

        std::uint32_t DoInit(void* initHandle, const CHANNEL_DEF* channel, std::int32_t count, std::uint32_t version);
        std::uint32_t DoOpen(void* initHandle, std::uint32_t* pOpenHandle, const char* name);
        std::uint32_t DoWrite(void* initHandle, std::uint32_t openHandle, void* data, std::uint32_t length,
                              void* userData);
        void RunOpenHook();
        void RunWriteHook();
        void DrainLagging();
        // The link's pacing thread: every look (each millisecond) the link carries the oldest
        // writes the rate allows since the last look; at once, or with a timer at its ticks, the
        // carried writes are taken and counted, and finished on the host's thread. Runs from the
        // first rate on, or from the start with a timer; idle while the rate is 0 and no timer.
        void LinkLoop();
        // Under m_mutex: the link's look at 'now'; the writes finished at it go into 'due'.
        void LinkLook(std::chrono::steady_clock::time_point now, double& credit, bool tick,
                      std::vector<PendingWrite>& due);
        // Under m_mutex: starts the link's thread unless it runs.
        void StartLink();
        std::chrono::steady_clock::time_point Now() const;  // the config's clock
        bool LinkPaused(std::chrono::steady_clock::time_point now) const;
        // Under m_mutex: the oldest (or the newest) pending write, taken out of the list.
        PendingWrite TakePending(bool newest);
        // Under m_mutex: the link carries the oldest writes not yet carried while their bytes fit
        // 'credit' (with a lag, only in a batch).
        void Carry(double& credit);
        void TakeIntoBuffer(std::size_t keep);
        void Finish(const PendingWrite& write, std::uint32_t event);
        // Under m_mutex: counts the write "write_changed_before_completion" when its bytes changed.
        void CheckUnchanged(const PendingWrite& write);
        // Under m_mutex: counts n channel events as ChannelEvent does.
        void CountChannelEvents(std::uint64_t n);
        // Under m_mutex: checks the finished writes and counts them as completed or cancelled; the
        // tap to call after the lock (null: none), as KeepForTap says.
        const WriteTap* AccountFinished(const std::vector<PendingWrite>& due, std::uint32_t event);
        // Results that came 'late' after they were due (a descheduled host thread or link tick);
        // under m_mutex.
        void NoteLate(std::chrono::steady_clock::duration late);
        // Under m_mutex: keeps the bytes for the tap when there is one; the tap to call after the
        // lock when this begins a burst, else null.
        const WriteTap* KeepForTap(const void* data, std::uint32_t length);
        // Under m_mutex: the bytes of a completed write reach the tap now (deliverOnComplete).
        const WriteTap* KeepCompleted(const PendingWrite& write, std::uint32_t event);
        // A channel event to the plug-in's callback, not counted.
        void DeliverChannelEvent(std::uint32_t openHandle, std::uint32_t event, void* data, std::uint32_t length,
                                 std::uint32_t total, std::uint32_t flags);
        void ChannelEvent(std::uint32_t openHandle, std::uint32_t event, void* data, std::uint32_t length,
                          std::uint32_t total, std::uint32_t flags);
        void* PluginInitHandle() const;
        // Under m_mutex: the checks and counts of one write; CHANNEL_RC_OK when it is accepted,
        // else what the write returns (the refusal counted).
        std::uint32_t AcceptWrite(void* initHandle, std::uint32_t openHandle, const void* data, std::uint32_t length,
                                  void* userData);
        // Calls the tap outside the lock; SetWriteTap waits for such calls before it drops one.
        void CallTap(const WriteTap& tap);
        // Under m_mutex.
        void Count(const std::string& key, std::uint64_t add = 1);

        const HostConfig m_config;
        std::vector<std::uint64_t> m_plainTable;  // 8-byte words: aligned for the table
        std::vector<std::uint64_t> m_exTable;
        char m_entryInitHandle = 0;  // its address is the extended flavour's init handle
        char m_plainInitHandle = 0;  // its address is what the plain init hands out

        std::atomic<ChannelInitEventFn> m_initFn{nullptr};
        std::atomic<ChannelInitEventExFn> m_initFnEx{nullptr};
        std::atomic<ChannelOpenEventFn> m_openFn{nullptr};
        std::atomic<ChannelOpenEventExFn> m_openFnEx{nullptr};
        std::atomic<std::uint32_t> m_openHandle{0};
        std::atomic<std::uint32_t> m_nextOpenHandle{0x51};

        // One lock guards what follows; a write takes it once. The host's thread holds it only
        // briefly (counting a packet, taking the writes due), so a write seldom waits.
        mutable std::mutex m_mutex;
        std::condition_variable m_writeCame;  // notified only while m_writeWaiters > 0
        std::size_t m_writeWaiters = 0;
        std::map<std::string, std::uint64_t> m_counters;
        // The counters every write and packet moves, found once (a map's entries stay put).
        std::uint64_t& m_writeCalls = m_counters["write_calls"];
        std::uint64_t& m_writeBytes = m_counters["write_bytes"];
        std::uint64_t& m_writeMaxSize = m_counters["write_max_size"];
        std::uint64_t& m_outstanding = m_counters["outstanding"];
        std::uint64_t& m_outstandingMax = m_counters["outstanding_max"];
        // The most bytes of writes outstanding at once.
        std::uint64_t& m_outstandingBytesMax = m_counters["outstanding_bytes_max"];
        std::uint64_t& m_completed = m_counters["completed"];
        std::uint64_t& m_cancelled = m_counters["cancelled"];
        std::uint64_t& m_channelEvents = m_counters["channel_events"];
        std::uint64_t& m_eventsWithoutCallback = m_counters["events_without_callback"];
        std::uint64_t& m_chunks = m_counters["chunks"];
        std::uint64_t& m_chunkBytes = m_counters["chunk_bytes"];
        std::uint64_t& m_packetsSent = m_counters["packets_sent"];
        std::map<std::string, std::string> m_texts;
        std::optional<std::uint32_t> m_writeHandle;  // the last write's handle, as m_texts holds it
        std::function<void ()> m_openHook;
        std::function<void ()> m_writeHook;
        std::size_t m_writeHookCountdown = 0;  // write calls until the hook runs
        std::deque<PendingWrite> m_pending;
        std::uint64_t m_pendingBytes = 0;  // the bytes of m_pending's writes
        // The oldest of m_pending the link has carried; they finish at its look, or at the timer's
        // next tick.
        std::size_t m_carried = 0;
        bool m_drainPosted = false;  // a DrainLagging waits on the host's thread
        std::chrono::steady_clock::time_point m_drainPostedAt;  // since when
        // The longest the host's results came late: a DrainLagging or a link's delivery waiting for
        // the host's thread, or a link tick that came late (a loaded machine).
        std::uint64_t& m_drainLateMsMax = m_counters["drain_late_ms_max"];
        std::vector<PendingWrite> m_due;  // DrainLagging's (the host's thread only, not guarded)
        std::vector<std::uint8_t> m_delivered;
        std::vector<std::uint8_t> m_written;
        std::vector<std::size_t> m_writeSizes;
        // The tap and the bytes kept for it. A tap is called outside the lock: m_tapCalls counts
        // the calls under way, and a replaced tap is destroyed only once none is.
        std::unique_ptr<WriteTap> m_writeTap;
        WrittenBytes m_tapBytes;
        bool m_tapTold = false;  // the tap was called and TakeWritten has not run since
        std::atomic<int> m_tapCalls{0};

        HostThread m_thread{"HostMain"};

        // The link (with linkRate or completeEvery only).
        std::atomic<std::uint64_t> m_linkRate{0};
        std::atomic<bool> m_linkStop{false};
        std::atomic<std::int64_t> m_linkPausedUntilNs{0};  // steady clock
        bool m_linkBatch = false;  // under m_mutex: with a lag, the link is taking a batch
        std::uint64_t m_bufferUsed = 0;  // under m_mutex: what the host's buffer took (linkBuffer)
        bool m_bufferSpent = false;      // under m_mutex: a write did not fit; the buffer takes no more
        std::thread m_link;  // started once, under m_mutex
    };

    // The bytes of a test packet: the sequence number in its first four bytes (big-endian, when
    // it has four), then a pattern that depends on it.
    std::vector<std::uint8_t> MakePacket(std::size_t length, std::uint32_t seq);
}

#pragma once
// Hides the two flavours of the host's entry-point table (plain and extended) behind one init,
// one open and one write operation, and gives the host plain static callbacks that find the one
// adapter of the process and forward each event to the function the driver registered.
//
// One adapter per process: making a second one while the first lives raises ESS::Exception
// "m_inst == nullptr" (a second entry in one process is refused, not the end of the host); it is
// a member of the channel driver and lives as long as it does. Host result codes are returned
// unchanged, never logged here.
// Threads: init runs on the entry thread, open and the callbacks on host threads, write on the
// transport's message thread. The static callbacks read the stored functions without a lock: a
// function is stored before the host can deliver the events that use it (init before any init
// event, open before any event of that channel). A host call under way is a callback running in
// the module, a write (with what its caller does around it, see HostCall) or an entry
// (EntryCall). Close (the owner's first step of its destruction) turns later events and writes
// away and waits, for a bounded time, until the host calls under way on other threads have
// returned, so none runs on in a destroyed owner; after it, and after the adapter is gone, every
// event is ignored. When the wait ends without them, the owner must not free what those calls may
// still touch.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

#include "BvLogV2/Log.h"
#include "VdiCommon/WtsEntry.h"

namespace VdiCommon
{
    class WtsEntryAdapter
    {
    public:
        // Init handle, event, data, data length.
        using ConnectionEventFn = std::function<void (void*, std::uint32_t, void*, std::uint32_t)>;
        // Open handle, event, data, data length, total length, chunk flags.
        using ChannelEventFn =
            std::function<void (std::uint32_t, std::uint32_t, void*, std::uint32_t, std::uint32_t, std::uint32_t)>;

        // How long Close waits for the host calls under way, unless told otherwise.
        static constexpr std::chrono::milliseconds c_closeWaitLimit{5000};

        // A write into the host and what its caller does around it, counted as a host call under
        // way while it lives, on the calling thread. Refused (false) once Close has begun: the
        // caller then leaves the host alone.
        class HostCall
        {
        public:
            explicit HostCall(const WtsEntryAdapter& adapter);
            ~HostCall();
            HostCall(const HostCall&) = delete;
            HostCall& operator=(const HostCall&) = delete;

            explicit operator bool() const { return m_admitted; }

        private:
            bool m_admitted;
        };

        // The host's call of the module's entry, counted as a host call under way while it lives
        // (on the calling thread, with or without an adapter): Close waits for it as for the others.
        class EntryCall
        {
        public:
            EntryCall();
            ~EntryCall();
            EntryCall(const EntryCall&) = delete;
            EntryCall& operator=(const EntryCall&) = delete;
        };

        explicit WtsEntryAdapter(const WtsEntry& entry);
        ~WtsEntryAdapter();  // closes first when Close has not run
        WtsEntryAdapter(const WtsEntryAdapter&) = delete;
        WtsEntryAdapter& operator=(const WtsEntryAdapter&) = delete;

        // Registers the channel with the host: the host's code (0 for success) and the init
        // handle (filled by the host for the plain table, the entry's own for the extended one).
        std::pair<std::uint32_t, void*> InitChannel(std::string_view name, const ConnectionEventFn& fn);
        // Opens the channel: the host's code and the open handle.
        std::pair<std::uint32_t, std::uint32_t> OpenChannel(void* initHandle, std::string_view name,
                                                            const ChannelEventFn& fn);
        // Starts a write; the address is also the write's user data, handed back with its
        // completion. Returns the host's code.
        std::uint32_t WriteToChannel(void* initHandle, std::uint32_t openHandle, void* data, std::uint64_t size);

        bool IsExtended() const { return m_entry.index() == 1; }

        // Later events are ignored and later writes refused; returns once no host call is under way
        // on another thread (one on the calling thread, which would wait for itself, is not waited
        // for): true. When one is still under way after 'limit': logs the error "Closing: a host
        // call did not return within <limit in seconds> s" and returns false; the caller must then
        // leave alone what that call may touch. Once closed, a later call returns the first result.
        bool Close(std::chrono::milliseconds limit = c_closeWaitLimit);

        static WtsEntryAdapter& Inst();  // fatal "IsInstInit()" when none exists
        static bool IsInstInit() { return m_inst.load() != nullptr; }
        // Waits until no entry is under way on another thread: true. When one still is after
        // 'limit': logs the same error as Close (on the root node) and returns false.
        static bool WaitForEntries(std::chrono::milliseconds limit);
        // Whether a host call (an entry, a callback, a write) is under way on the calling thread.
        static bool InHostCallOnThisThread();

        // The callbacks given to the host.
        static void ConnectionEventProc(void* initHandle, std::uint32_t event, void* data, std::uint32_t length);
        static void ConnectionEventProcEx(void* userParam, void* initHandle, std::uint32_t event, void* data,
                                          std::uint32_t length);
        static void ChannelEventProc(std::uint32_t openHandle, std::uint32_t event, void* data, std::uint32_t length,
                                     std::uint32_t totalLength, std::uint32_t flags);
        static void ChannelEventProcEx(void* userParam, std::uint32_t openHandle, std::uint32_t event, void* data,
                                       std::uint32_t length, std::uint32_t totalLength, std::uint32_t flags);

    private:
        // Runs fn(adapter) for an event unless no adapter is open; counted while it runs.
        template<class F>
        static void Deliver(const char* where, const F& fn);

        bool WaitForCallsUnderWay(std::chrono::milliseconds limit);

        static std::atomic<WtsEntryAdapter*> m_inst;

        BvLogV2::Log m_log;
        const WtsEntry m_entry;
        ConnectionEventFn m_connectionFn;
        ChannelEventFn m_channelFn;
        std::optional<bool> m_closed;  // Close's result (the closing thread only)
    };
}

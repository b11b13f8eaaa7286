/*
 * Registers, opens and writes a virtual channel through whichever entry table the host supplied,
 * and routes the host's events to the functions stored on the one open adapter. The process shares
 * a pointer to that adapter and a gate that counts host calls in progress. A call counts itself in
 * and then reads the pointer, while closing clears the pointer and then reads the count; this
 * opposite order keeps a running call from being missed. Depths kept per thread let a thread close
 * from inside its own callback without waiting for itself.
 */
#include "VdiCommon/WtsEntryAdapter.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "BvLogV2/LogInstance.h"
#include "ESS/ErrorsSubsystem.h"
#include "VMware/Shared/ArrCopy.h"
#include "VdiCommon/CEntryGuard.h"

namespace VdiCommon
{
    // Doubles as the open/closed switch: the constructor sets it, closing clears it, and callbacks
    // that read null drop their event.
    std::atomic<WtsEntryAdapter*> WtsEntryAdapter::m_inst{nullptr};

    namespace
    {
        // Inherits the call operator of each lambda, so std::visit picks the branch by the table's
        // type; a table type without a branch fails to compile.
        template<class... Ts>
        struct Overloaded : Ts...
        {
            using Ts::operator()...;
        };
        // C++17 needs this guide to deduce the lambda types from the braces.
        template<class... Ts>
        Overloaded(Ts...) -> Overloaded<Ts...>;

        std::uint32_t DeclaredSize(const WtsEntry& entry)
        {
            return std::visit([](const auto& e) { return e.m_table.cbSize; }, entry);
        }

        // The host calls under way (callbacks, writes and entries), on every thread. Never destroyed: a
        // host thread may still call in while the process's statics go. A call only counts itself
        // in and out (no lock: they come per packet); the mutex and the condition serve a closing
        // adapter that waits, and a call that ends while one waits.
        struct CallGate
        {
            std::atomic<int> running{0};
            std::atomic<int> entries{0};  // of them, the module's entries
            std::atomic<bool> closing{false};
            std::mutex mutex;
            std::condition_variable ended;
        };

        CallGate& Gate()
        {
            static CallGate* const g_gate = new CallGate;
            return *g_gate;
        }

        thread_local int t_callDepth = 0;  // host calls under way on this thread
        thread_local int t_entryDepth = 0;  // of them, entries

        // Must come before the caller's decisive look at m_inst; counting in afterwards would let
        // a close read zero and return while the call goes on.
        void CountIn()
        {
            Gate().running.fetch_add(1);
        }

        void CountOut()
        {
            CallGate& gate = Gate();
            // Lowered before closing is read, whereas a closer sets closing before it reads the
            // count: either the closer sees the lower count or this call sees the flag and wakes
            // it.
            gate.running.fetch_sub(1);
            if (!gate.closing.load())
                return;
            // Under the mutex, so the wake cannot fall between the closer's look and its wait.
            std::lock_guard<std::mutex> lock(gate.mutex);
            gate.ended.notify_all();
        }

        void LogNotReturned(BvLogV2::Log& log, std::chrono::milliseconds limit)
        {
            // The floating-point duration keeps fractions: 5000 ms is logged as 5, 1500 ms as 1.5.
            log.Add(*BvLogV2::g_error, "Closing: a host call did not return within {} s",
                    std::chrono::duration<double>(limit).count());
        }
    }

    WtsEntryAdapter::WtsEntryAdapter(const WtsEntry& entry) : m_log(BvLogV2::RootNode(), "WtsAdapter"), m_entry(entry)
    {
        Gate();  // made before any callback can need it
        WtsEntryAdapter* none = nullptr;
        // The exchange succeeds only from null, so a second adapter throws and leaves the first
        // one's pointer in place.
        if (!m_inst.compare_exchange_strong(none, this))
            ESS_THROW(ESS::Exception, "m_inst == nullptr");
        m_log.Add(*BvLogV2::g_info,
                  IsExtended() ? L"PCHANNEL_ENTRY_POINTS_EX sz '{}' vs '{}' passed"
                               : L"PCHANNEL_ENTRY_POINTS sz '{}' vs '{}' passed",
                  static_cast<unsigned>(CHANNEL_ENTRY_POINTS_SIZE), DeclaredSize(m_entry));
    }

    WtsEntryAdapter::~WtsEntryAdapter()
    {
        // Runs while the members still exist, so callbacks being waited for can still use the
        // stored functions and the log.
        Close();
    }

    bool WtsEntryAdapter::Close(std::chrono::milliseconds limit)
    {
        // After a Close that timed out, the destructor gets the stored false at once and does not
        // wait a second time.
        if (m_closed)
            return *m_closed;
        m_closed = WaitForCallsUnderWay(limit);
        return *m_closed;
    }

    bool WtsEntryAdapter::WaitForCallsUnderWay(std::chrono::milliseconds limit)
    {
        // Closing is set before the instance goes, and a host call counts itself in before it
        // looks at the instance (all sequentially consistent): either the call sees no instance,
        // or this sees the call counted and waits for it.
        const auto deadline = std::chrono::steady_clock::now() + limit;
        CallGate& gate = Gate();
        std::unique_lock<std::mutex> lock(gate.mutex);
        gate.closing.store(true);
        WtsEntryAdapter* self = this;
        m_inst.compare_exchange_strong(self, nullptr);
        // This thread's own calls are subtracted: with 3 running and 1 of them here, 2 are waited
        // for.
        const int others = gate.running.load() - t_callDepth;
        if (others <= 0)
            return true;
        // Logging happens outside the mutex so that calls ending meanwhile are not held up in
        // CountOut; wait_until tests the count before it sleeps, so their end is not missed.
        lock.unlock();
        m_log.Add(*BvLogV2::g_info, "Closing: waiting for {} host calls under way", others);
        lock.lock();
        if (gate.ended.wait_until(lock, deadline, [&gate]() { return gate.running.load() <= t_callDepth; }))
            return true;
        lock.unlock();
        LogNotReturned(m_log, limit);
        return false;
    }

    WtsEntryAdapter::HostCall::HostCall(const WtsEntryAdapter& adapter) : m_admitted(false)
    {
        if (m_inst.load() != &adapter)
            return;  // closed: the gate is not touched
        // Counted in before the instance is looked at again, as a callback is (see Close).
        CountIn();
        // Close may have begun between the first look and the count, so only this second look
        // admits the call.
        m_admitted = m_inst.load() == &adapter;
        if (m_admitted)
            ++t_callDepth;
        else
            CountOut();
    }

    // Has to run on the thread that constructed the object, because the depth is thread-local.
    WtsEntryAdapter::HostCall::~HostCall()
    {
        if (!m_admitted)
            return;
        --t_callDepth;
        CountOut();
    }

    WtsEntryAdapter::EntryCall::EntryCall()
    {
        Gate().entries.fetch_add(1);
        CountIn();
        ++t_callDepth;
        ++t_entryDepth;
    }

    WtsEntryAdapter::EntryCall::~EntryCall()
    {
        --t_entryDepth;
        --t_callDepth;
        // Lowered before CountOut, which sends the wake: in the other order WaitForEntries could
        // wake, still see this entry and sleep on with no further notice.
        Gate().entries.fetch_sub(1);
        CountOut();
    }

    // Leaves m_inst alone, so an open adapter goes on receiving events; callbacks and writes are
    // not waited for, only entries.
    bool WtsEntryAdapter::WaitForEntries(std::chrono::milliseconds limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        CallGate& gate = Gate();
        std::unique_lock<std::mutex> lock(gate.mutex);
        gate.closing.store(true);  // an entry that ends tells
        // The predicate runs on the waiting thread, so t_entryDepth is that thread's own: called
        // from within one entry, it is satisfied at a count of 1.
        if (gate.ended.wait_until(lock, deadline, [&gate]() { return gate.entries.load() <= t_entryDepth; }))
            return true;
        lock.unlock();
        LogNotReturned(BvLogV2::RootNode(), limit);
        return false;
    }

    bool WtsEntryAdapter::InHostCallOnThisThread()
    {
        return t_callDepth > 0;
    }

    template<class F>
    void WtsEntryAdapter::Deliver(const char* where, const F& fn)
    {
        if (m_inst.load() == nullptr)
            return;  // closed, or gone with the process's statics: the gate is not touched
        CountIn();
        WtsEntryAdapter* const inst = m_inst.load();
        if (inst != nullptr)
        {
            // Raised before the handler runs, so a Close made from inside it leaves this call out
            // of its wait.
            ++t_callDepth;
            GuardedCall(where, [&]() { fn(*inst); });
            --t_callDepth;
        }
        CountOut();
    }

    WtsEntryAdapter& WtsEntryAdapter::Inst()
    {
        ESS_ASSERT(IsInstInit());
        return *m_inst.load();
    }

    std::pair<std::uint32_t, void*> WtsEntryAdapter::InitChannel(std::string_view name, const ConnectionEventFn& fn)
    {
        // Stored before the host is called, since an init event may arrive before the init call
        // returns.
        m_connectionFn = fn;
        CHANNEL_DEF def{};
        VMware::Shared::ArrCopy(def.name, name);
        def.options = 0;
        return std::visit(
            Overloaded{
                [&](const WtsChannelEntry& e) {
                    void* initHandle = nullptr;
                    const std::uint32_t rc =
                        e.m_table.pVirtualChannelInit(&initHandle, &def, 1, 1, &WtsEntryAdapter::ConnectionEventProc);
                    return std::make_pair(rc, initHandle);
                },
                [&](const WtsChannelEntryEx& e) {
                    // No user parameter is registered, because the callbacks find the adapter
                    // through m_inst.
                    const std::uint32_t rc = e.m_table.pVirtualChannelInitEx(
                        nullptr, nullptr, e.m_initHandle, &def, 1, 1, &WtsEntryAdapter::ConnectionEventProcEx);
                    return std::make_pair(rc, e.m_initHandle);
                }},
            m_entry);
    }

    std::pair<std::uint32_t, std::uint32_t> WtsEntryAdapter::OpenChannel(void* initHandle, std::string_view name,
                                                                         const ChannelEventFn& fn)
    {
        // Stored first for the same reason as in InitChannel: events may come before the open call
        // returns.
        m_channelFn = fn;
        char channelName[CHANNEL_NAME_SIZE];
        VMware::Shared::ArrCopy(channelName, name);
        std::uint32_t openHandle = 0;
        const std::uint32_t rc = std::visit(
            Overloaded{[&](const WtsChannelEntry& e) {
                           return e.m_table.pVirtualChannelOpen(initHandle, &openHandle, channelName,
                                                                &WtsEntryAdapter::ChannelEventProc);
                       },
                       [&](const WtsChannelEntryEx& e) {
                           return e.m_table.pVirtualChannelOpenEx(initHandle, &openHandle, channelName,
                                                                  &WtsEntryAdapter::ChannelEventProcEx);
                       }},
            m_entry);
        return {rc, openHandle};
    }

    // Only the extended table uses initHandle; the plain one identifies the channel by openHandle
    // alone. The host may still read the buffer after this returns, so it must stay alive and
    // unchanged until the completion event.
    std::uint32_t WtsEntryAdapter::WriteToChannel(void* initHandle, std::uint32_t openHandle, void* data,
                                                  std::uint64_t size)
    {
        const auto length = static_cast<std::uint32_t>(size);
        return std::visit(
            Overloaded{[&](const WtsChannelEntry& e) {
                           return e.m_table.pVirtualChannelWrite(openHandle, data, length, data);
                       },
                       [&](const WtsChannelEntryEx& e) {
                           return e.m_table.pVirtualChannelWriteEx(initHandle, openHandle, data, length, data);
                       }},
            m_entry);
    }

    void WtsEntryAdapter::ConnectionEventProc(void* initHandle, std::uint32_t event, void* data, std::uint32_t length)
    {
        Deliver("ConnectionEventProc", [&](WtsEntryAdapter& inst) {
            if (inst.m_connectionFn)
                inst.m_connectionFn(initHandle, event, data, length);
        });
    }

    void WtsEntryAdapter::ConnectionEventProcEx(void*, void* initHandle, std::uint32_t event, void* data,
                                                std::uint32_t length)
    {
        // Shares the plain path, so both flavours are counted and guarded once, in Deliver.
        ConnectionEventProc(initHandle, event, data, length);
    }

    void WtsEntryAdapter::ChannelEventProc(std::uint32_t openHandle, std::uint32_t event, void* data,
                                           std::uint32_t length, std::uint32_t totalLength, std::uint32_t flags)
    {
        Deliver("ChannelEventProc", [&](WtsEntryAdapter& inst) {
            if (inst.m_channelFn)
                inst.m_channelFn(openHandle, event, data, length, totalLength, flags);
        });
    }

    void WtsEntryAdapter::ChannelEventProcEx(void*, std::uint32_t openHandle, std::uint32_t event, void* data,
                                             std::uint32_t length, std::uint32_t totalLength, std::uint32_t flags)
    {
        ChannelEventProc(openHandle, event, data, length, totalLength, flags);
    }
}

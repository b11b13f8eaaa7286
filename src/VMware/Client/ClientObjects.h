#pragma once
// The objects the plug-in's start-up made (the application start's handle, the log set-up, the
// started mode), kept by the channel driver in the order of addition and destroyed newest first:
// when the host reports the channel disconnected (the clear), or at process exit when that never
// came.
//
// Threads: the first addition binds the list to the calling thread (the host's entry thread);
// later additions and the clear must run there (fatal "Current()" otherwise) while that thread
// runs. Once it has ended the host cannot report the disconnect there any more: the clear drops
// the binding and runs on the thread that reports it, with a warning. Adding after the clear is
// fatal "!m_cleared". At process exit the binding is dropped, so the objects can be destroyed on
// the exiting thread.
//
// An object with a thread of its own (Utils::IStopWithin: the client mode's) is stopped with the
// clear's deadline before it goes. One that does not stop in time is let go with the error
// "Thread '<name>' did not stop within <n> ms: it is let go with the <k> objects made before it":
// it and the older objects (the log set-up, the framework's start, which that thread uses) stay
// allocated for the rest of the process, and the driver the thread reaches must stay too
// (LetGoOne()).

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "BvLogV2/Log.h"
#include "Platform/ThreadLife.h"
#include "Utils/IBasicInterface.h"
#include "Utils/ThreadContextChecker.h"

namespace VMware::Client
{
    class ClientObjects
    {
    public:
        explicit ClientObjects(const BvLogV2::Log& parent);
        // Destroys what was never cleared, with the warning "DriverCore delayed cleanup ..." (no
        // warning when there is nothing).
        ~ClientObjects();
        ClientObjects(const ClientObjects&) = delete;
        ClientObjects& operator=(const ClientObjects&) = delete;

        void Add(std::unique_ptr<Utils::IVirtualDestroy> object);  // null: fatal "object"
        // Destroys the objects newest first, stopping each thread of theirs within 'limit' in all;
        // a second clear only logs "multiple clear". false when a thread was let go.
        bool DoClear(std::chrono::milliseconds limit);
        // What the destructor does, earlier (the driver's own destruction at process exit), with
        // the deadline 'limit'. false when a thread was let go, now or at an earlier clear: the
        // driver must then stay.
        bool DestroyAtExit(std::chrono::milliseconds limit);

        std::size_t Size() const { return m_arr.size(); }
        bool Cleared() const { return m_cleared; }
        bool LetGoOne() const { return m_letGo; }

    private:
        void DestroyNewestFirst(std::chrono::milliseconds limit);
        // Stops the object's thread, if any, by 'deadline'; false when it still runs.
        bool Stop(Utils::IVirtualDestroy& object, std::chrono::steady_clock::time_point deadline);
        void LetGoRest();

        BvLogV2::Log m_log;
        std::vector<std::unique_ptr<Utils::IVirtualDestroy>> m_arr;
        std::optional<Utils::ThreadContextChecker> m_thread;
        Platform::ThreadMark m_threadMark;  // the bound thread's, while m_thread is set
        bool m_cleared = false;
        bool m_letGo = false;  // a thread was let go: its objects are kept for good
    };
}

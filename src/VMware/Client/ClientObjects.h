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
        // Destroys the objects newest first; a second clear only logs "multiple clear".
        void DoClear();
        // What the destructor does, earlier (the driver's own destruction at process exit).
        void DestroyAtExit();

        std::size_t Size() const { return m_arr.size(); }
        bool Cleared() const { return m_cleared; }

    private:
        void DestroyNewestFirst();

        BvLogV2::Log m_log;
        std::vector<std::unique_ptr<Utils::IVirtualDestroy>> m_arr;
        std::optional<Utils::ThreadContextChecker> m_thread;
        Platform::ThreadMark m_threadMark;  // the bound thread's, while m_thread is set
        bool m_cleared = false;
    };
}

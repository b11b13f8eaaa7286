#pragma once
// Process-wide table of thread ids and names. The thread that creates it is registered as "main".
// Every access holds the table's recursive mutex; any thread may call any operation.

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Platform/PlatformMutex.h"
#include "Platform/PlatformThread.h"

namespace Utils
{
    class ThreadNames
    {
    public:
        using ThreadID = Platform::Thread::ThreadID;

        static ThreadNames* InstancePtr();  // creates the table on first use
        static ThreadNames& Instance();

        void Register(ThreadID id, const std::string& name);  // fatal on a duplicate id
        void Unregister(ThreadID id);                         // fatal on an unknown id
        std::string ThreadName(ThreadID id);
        std::string CurrentThreadName();
        std::uint64_t GetThreadsCount() const;
        // Grows with every registration and removal: a name read while it had one value is still
        // the registered one while it keeps that value (callers may cache names with it).
        std::uint64_t Changes() const { return m_changes.load(std::memory_order_acquire); }

        // "<id right-aligned in 8>: <name or <unnamed>>[ [priority]]\n" a thread
        std::string OwnInfo() const;
        std::string Info(bool namedOnly);

        // A table that is not the process-wide one (tests).
        ThreadNames();

    private:
        static std::string Line(ThreadID id, const std::string& name, const std::string& priority);

        std::vector<std::pair<ThreadID, std::string>> m_table;
        mutable Platform::RecursiveMutex m_mutex;
        std::atomic<std::uint64_t> m_changes{0};
    };
}

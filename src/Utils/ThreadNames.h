#pragma once
// Process-wide table of thread ids and names. The thread that creates it is entered as "main".
// Every access holds the table's recursive mutex; any thread may call any operation.
//
// An id is unique only among live threads: when a thread ends, the C library hands its id to a
// thread created later. The threads we start register while their body runs and leave before
// they end, so two of their entries never share an id. The creator's entry belongs to a thread we
// did not start (in the plug-in, the host's entry thread), whose end the table never learns: a
// registration with its id means that thread has ended, and the new entry replaces it.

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

        // A thread we started, from its own body: fatal when a live thread of ours has the id.
        void Register(ThreadID id, const std::string& name);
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
        struct Entry
        {
            ThreadID id;
            std::string name;
            bool ours;  // registered by a thread we started (false: the creator's entry)
        };

        static std::string Line(ThreadID id, const std::string& name, const std::string& priority);
        std::vector<Entry>::iterator Find(ThreadID id);

        std::vector<Entry> m_table;
        mutable Platform::RecursiveMutex m_mutex;
        std::atomic<std::uint64_t> m_changes{0};
    };
}

#pragma once
// The process table as the macOS half reads it (sysctl's kinfo_proc records) and the process
// watcher behind Platform::IProcess. Internal to the platform layer; shown to its tests.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <sys/types.h>

#include "Platform/PlatformProcessList.h"

namespace MacSpec
{
    struct MacProcessInfo
    {
        std::wstring name;  // the kernel's short command name (at most 16 characters)
        std::int32_t pid = 0;
    };

    // Clears the list and fills it; 0 or an error number.
    int GetProcessList(std::vector<MacProcessInfo>& list, bool allUsers);

    // A watched process (pid 0 is the fatal "p"). Its dead flag goes from false to true once, when
    // some IsDead call collects its exit event, or at once when it had ended before it was watched.
    // Several watchers of one process share its registration with the queue and are all marked
    // dead by its one exit event; destroying one leaves the others watched. A new watcher joins a
    // registration only while its process lives: the exit events waiting in the queue are
    // collected first (marking their watchers dead), so a process that was given the id of an
    // ended one gets a registration of its own and is not reported dead with it.
    //
    // A watch the queue refuses for another reason than a process that is gone (out of descriptors
    // or memory) is written to the fallback debug log; the watcher is then unwatched (Watched()
    // false): each IsDead tries the watch again and, while it is still refused, asks the system
    // whether the process id still exists, so the end is reported all the same.
    class ProcessMac : public Platform::IProcess
    {
    public:
        explicit ProcessMac(pid_t pid);
        ~ProcessMac() override;

        bool IsDead() override;
        pid_t Pid() const { return m_pid; }
        bool Watched() const;

        // The one kernel event queue of all watched processes; its mutex guards every use of the
        // queue, the watchers' registrations and every dead flag.
        class ProcessTerminateQueue
        {
        public:
            ProcessTerminateQueue();  // raises "kqueue creation failed : #<errno>, <text>"
            ~ProcessTerminateQueue();
            ProcessTerminateQueue(const ProcessTerminateQueue&) = delete;
            ProcessTerminateQueue& operator=(const ProcessTerminateQueue&) = delete;

            void Add(ProcessMac* p);
            void Remove(ProcessMac* p);
            bool Test(ProcessMac* p);
            bool Watched(const ProcessMac* p);

        private:
            void Register(ProcessMac* p);   // joins or makes the process's registration; the lock is held
            bool CollectOne();              // whether an event came; the lock is held

            int m_kq;
            std::mutex m_mutex;
            std::map<pid_t, std::vector<ProcessMac*>> m_watchers;  // processes registered with m_kq
        };

        // Made on first use; a failed creation is tried again by the next use.
        static ProcessTerminateQueue& Queue();

    private:
        enum class Watch { Watched, Refused, Dead };

        pid_t m_pid;
        Watch m_watch = Watch::Refused;  // until the queue took it
        bool m_refusalLogged = false;    // the refusal is logged once
    };
}

#pragma once
// The process table as the macOS half reads it (sysctl's kinfo_proc records) and the process
// watcher behind Platform::IProcess. Internal to the platform layer; shown to its tests.

#include <cstdint>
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
    class ProcessMac : public Platform::IProcess
    {
    public:
        explicit ProcessMac(pid_t pid);
        ~ProcessMac() override;

        bool IsDead() override;
        pid_t Pid() const { return m_pid; }

        // The one kernel event queue of all watched processes; its mutex guards every use of the
        // queue and every dead flag.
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

        private:
            int m_kq;
            std::mutex m_mutex;
        };

        // Made on first use; a failed creation is tried again by the next use.
        static ProcessTerminateQueue& Queue();

    private:
        pid_t m_pid;
        bool m_dead = false;
    };
}

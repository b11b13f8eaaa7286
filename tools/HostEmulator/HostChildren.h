#pragma once
// A host thread that starts programs one after another (fork and exec, as a host's own threads
// do) until it is stopped. Each child lists the descriptors it has after the exec (find over
// /proc/self/fd): any above the standard streams but the folders the lister opens itself came
// from this process without close-on-exec. Those the process held already when the thread started
// (the host's own, inherited on purpose) are left out. Made and stopped on one thread.

#include <atomic>
#include <cstddef>
#include <set>
#include <string>
#include <thread>

namespace HostEmu
{
    class HostChildren
    {
    public:
        HostChildren();  // the thread starts at once
        ~HostChildren();
        HostChildren(const HostChildren&) = delete;
        HostChildren& operator=(const HostChildren&) = delete;

        struct Result
        {
            std::size_t started = 0;  // children that listed their descriptors
            std::string held;         // "<fd>=<target>;..." what they got, each once
        };
        // Stops the thread after the child under way; once.
        Result Stop();

    private:
        void Run();

        std::atomic<bool> m_stop{false};
        const std::set<std::string> m_before;  // "<fd>=<target>" held at the start
        Result m_result;  // the thread's until it has been joined
        std::set<std::string> m_held;
        std::thread m_thread;
    };
}

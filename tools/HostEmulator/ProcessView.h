#pragma once
// What the host emulator sees of processes through /proc: the open descriptors of a process, its
// parent and children, and the signal masks of this process's threads apart from the host's own (the main thread, the host
// threads and the link's pacing thread, each registered when it starts, and every thread running
// before the module was loaded). Any thread.

#include <map>
#include <string>
#include <vector>

#include <sys/types.h>

namespace HostEmu
{
    // Descriptor number to what it refers to ("socket:[123]", "/dev/null", "pipe:[45]").
    std::map<int, std::string> OpenDescriptors(pid_t pid);

    struct ProcessState
    {
        pid_t parent = 0;  // 0 when the process is gone
        char state = '?';  // 'Z' for a zombie
        std::string name;
    };
    ProcessState StateOf(pid_t pid);
    // The children of a process, those of every thread of it.
    std::vector<pid_t> ChildrenOf(pid_t pid);

    // Marks the calling thread as one of the host's.
    void RegisterHostThread();
    // Marks every thread running now as the host's (called before the module is loaded: threads of
    // the process's runtime, a sanitizer's background thread among them, are not the module's).
    void RegisterThreadsBeforeModule();

    struct ThreadSignalCheck
    {
        int checked = 0;               // threads of this process that are not the host's
        std::string hostSignalsOpen;   // their ids, comma-separated, with a host signal or SIGXFSZ unblocked
        std::string faultsBlocked;     // their ids with a fault signal blocked
    };
    // Reads SigBlk of every thread that is not the host's.
    ThreadSignalCheck CheckThreadSignals();
}

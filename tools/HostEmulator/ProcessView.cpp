/*
 * Reads the state of processes and threads from /proc. A process or thread that has gone gives an
 * empty or default result instead of an error. The signal check rests on a list of the host's own
 * thread ids: RegisterThreadsBeforeModule records those already present, later host threads add
 * themselves, and CheckThreadSignals examines the rest. A thread started by a module before that
 * first registration would pass for the host's.
 */
#include "ProcessView.h"

#include <dirent.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "NoThread.h"

namespace HostEmu
{
    namespace
    {
        // The host's own threads. Never destroyed: a host thread starts (and registers) at any
        // moment, also while an exit on another thread destroys the process's statics.
        struct HostThreads
        {
            std::mutex mutex;
            std::set<pid_t> ids;
        };

        HostThreads& HostThreadList()
        {
            static HostThreads* const g_hostThreads = new HostThreads;
            return *g_hostThreads;
        }

        // A folder that cannot be opened gives an empty list. Skipping names with a leading dot
        // drops "." and "..", which matters to callers that turn the names into numbers.
        std::vector<std::string> Entries(const std::string& folder)
        {
            std::vector<std::string> names;
            DIR* dir = ::opendir(folder.c_str());
            if (dir == nullptr)
                return names;
            while (const dirent* entry = ::readdir(dir))
            {
                if (entry->d_name[0] != '.')
                    names.push_back(entry->d_name);
            }
            ::closedir(dir);
            return names;
        }

        // The SigBlk mask of a thread; false when it is gone.
        bool BlockedMask(const std::string& tid, std::uint64_t& mask)
        {
            std::ifstream status("/proc/self/task/" + tid + "/status");
            for (std::string line; std::getline(status, line);)
            {
                if (line.rfind("SigBlk:", 0) == 0)
                {
                    // The hexadecimal mask follows the 7 characters of "SigBlk:"; stoull skips the
                    // tab before it.
                    mask = std::stoull(line.substr(7), nullptr, 16);
                    return true;
                }
            }
            return false;
        }

        // True as soon as one of the signals is in the wanted state, blocked or open. Signal n is
        // bit n - 1: SIGINT is 2, so a mask of 0x2 has just SIGINT blocked.
        bool AnyBlocked(std::uint64_t mask, std::initializer_list<int> signals, bool wantBlocked)
        {
            for (int sig : signals)
            {
                if (((mask >> (sig - 1)) & 1u) == (wantBlocked ? 1u : 0u))
                    return true;
            }
            return false;
        }

        void Append(std::string& list, const std::string& item) { list += (list.empty() ? "" : ",") + item; }
    }

    std::map<int, std::string> OpenDescriptors(pid_t pid)
    {
        std::map<int, std::string> fds;
        const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
        for (const std::string& name : Entries(folder))
        {
            char target[4096];
            const ssize_t n = ::readlink((folder + "/" + name).c_str(), target, sizeof target - 1);
            // A descriptor closed since the listing fails here and is left out. For the own
            // process that includes the one Entries opened to list the folder, unless its number
            // was reused meanwhile.
            if (n > 0)
                fds[std::stoi(name)] = std::string(target, static_cast<std::size_t>(n));
        }
        return fds;
    }

    ProcessState StateOf(pid_t pid)
    {
        // "<pid> (<name>) <state> <parent> ...": the name may hold spaces and parentheses.
        std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
        std::string stat;
        std::getline(file, stat);
        const std::size_t open = stat.find('(');
        // Searching from the end copes with a ')' in the name: "12 (a) b) S 1" gives the name "a)
        // b", the state S and the parent 1.
        const std::size_t close = stat.rfind(')');
        ProcessState result;
        // Reached with an empty line when the process is gone; the result keeps its defaults.
        if (open == std::string::npos || close == std::string::npos || close < open)
            return result;
        result.name = stat.substr(open + 1, close - open - 1);
        std::istringstream rest(stat.substr(close + 1));
        long parent = 0;
        rest >> result.state >> parent;
        result.parent = static_cast<pid_t>(parent);
        return result;
    }

    // The kernel lists children under the thread that created them, so the lists of all threads
    // are joined. Grandchildren are not included.
    std::vector<pid_t> ChildrenOf(pid_t pid)
    {
        const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
        std::vector<pid_t> children;
        for (const std::string& tid : Entries(tasks))
        {
            std::ifstream file(tasks + "/" + tid + "/children");
            for (long child = 0; file >> child;)
                children.push_back(static_cast<pid_t>(child));
        }
        return children;
    }

    void RegisterHostThread()
    {
        HostThreads& list = HostThreadList();
        std::lock_guard<std::mutex> lock(list.mutex);
        // The kernel's thread id is the number that names the folders in /proc/self/task; a
        // std::thread::id could not be compared with them.
        list.ids.insert(static_cast<pid_t>(::syscall(SYS_gettid)));
    }

    void RegisterThreadsBeforeModule()
    {
        // A runtime may start its own thread at the process's first thread creation (a sanitizer's
        // background thread): one created and joined here makes it start now, as the host's.
        MakeThread("a first thread", []() {}).join();
        HostThreads& list = HostThreadList();
        std::lock_guard<std::mutex> lock(list.mutex);
        for (const std::string& tid : Entries("/proc/self/task"))
            list.ids.insert(static_cast<pid_t>(std::stol(tid)));
    }

    ThreadSignalCheck CheckThreadSignals()
    {
        std::set<pid_t> host;
        {
            HostThreads& list = HostThreadList();
            std::lock_guard<std::mutex> lock(list.mutex);
            // Copied so that the lock is not held while /proc is read, and a host thread that
            // starts meanwhile can register without waiting.
            host = list.ids;
        }
        // The main thread's id equals the process id, so it counts as the host's even if nobody
        // registered it.
        host.insert(::getpid());
        ThreadSignalCheck check;
        for (const std::string& tid : Entries("/proc/self/task"))
        {
            std::uint64_t mask = 0;
            // A thread that ended after the listing has no mask to read and is not counted as
            // checked.
            if (host.count(static_cast<pid_t>(std::stol(tid))) != 0 || !BlockedMask(tid, mask))
                continue;
            ++check.checked;
            // The two tests look for opposite states. A mask of 0 puts the thread in
            // hostSignalsOpen alone, a mask with every bit set in faultsBlocked alone, and a
            // thread with one signal wrong on both sides appears in both lists.
            if (AnyBlocked(mask, {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGCHLD, SIGPIPE, SIGXFSZ}, false))
                Append(check.hostSignalsOpen, tid);
            if (AnyBlocked(mask, {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}, true))
                Append(check.faultsBlocked, tid);
        }
        return check;
    }
}

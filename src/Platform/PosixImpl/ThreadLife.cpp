#include "Platform/ThreadLife.h"

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>

#include "Platform/CloseOnExecFile.h"

namespace
{
    // The kernel's PF_EXITING task flag: set when the thread enters its exit, before the kernel
    // clears the thread's number for its joiner; from then on the thread runs no code of ours.
    constexpr unsigned long c_exitingFlag = 0x4;

    struct TaskStat
    {
        char state = 0;
        unsigned long flags = 0;
        unsigned long long start = 0;
    };

    // /proc/self/task/<tid>/stat: "tid (comm) state ppid pgrp session tty tpgid flags ... starttime"
    // (starttime the 22nd field); comm may hold spaces and ')', so the fields follow the last ')'.
    std::optional<TaskStat> ReadTaskStat(long tid)
    {
        const std::optional<std::string> line = Platform::ReadFileBytes("/proc/self/task/" + std::to_string(tid) + "/stat");
        if (!line)
            return std::nullopt;
        const std::size_t close = line->rfind(')');
        if (close == std::string::npos)
            return std::nullopt;
        TaskStat stat;
        const int read = std::sscanf(line->c_str() + close + 1,
                                     " %c %*d %*d %*d %*d %*d %lu %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu",
                                     &stat.state, &stat.flags, &stat.start);
        if (read != 3)
            return std::nullopt;
        return stat;
    }

    // Signal 0 sends nothing: it only looks the thread up among the process's. A thread that has
    // begun to exit is still found until the kernel releases it.
    bool Listed(long tid)
    {
        return ::syscall(SYS_tgkill, ::getpid(), tid, 0) == 0 || errno != ESRCH;
    }

    bool Exiting(const TaskStat& stat)
    {
        return (stat.flags & c_exitingFlag) != 0 || stat.state == 'Z' || stat.state == 'X' || stat.state == 'x';
    }
}

Platform::ThreadMark Platform::CurrentThreadMark()
{
    ThreadMark mark;
    mark.tid = static_cast<long>(::syscall(SYS_gettid));
    if (const std::optional<TaskStat> stat = ReadTaskStat(mark.tid))
        mark.start = stat->start;
    return mark;
}

bool Platform::ThreadRunning(const ThreadMark& mark)
{
    const std::optional<TaskStat> stat = ReadTaskStat(mark.tid);
    if (!stat)
        return Listed(mark.tid);  // released meanwhile, or /proc cannot tell
    if (mark.start != 0 && stat->start != mark.start)
        return false;  // the number is a later thread's
    return !Exiting(*stat);
}

#include "Platform/ThreadLife.h"

#include <cerrno>
#include <csignal>
#include <sys/syscall.h>
#include <unistd.h>

Platform::ThreadMark Platform::CurrentThreadMark()
{
    return static_cast<ThreadMark>(::syscall(SYS_gettid));
}

bool Platform::ThreadRunning(ThreadMark mark)
{
    // Signal 0 sends nothing: it only looks the thread up among the process's.
    return ::syscall(SYS_tgkill, ::getpid(), mark, 0) == 0 || errno != ESRCH;
}

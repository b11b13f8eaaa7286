#pragma once
// Steps a forked child runs before it starts its program, so that the program inherits nothing
// of this process but its standard streams: only direct system calls (no lock, no allocation, no
// library wrapper or sanitizer interceptor), safe after a fork in a process of many threads.
// Whatever they need is computed before the fork (DescriptorLimit).

#include <cstdint>
#include <csignal>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

// The children's code runs with no sanitizer's checks: its run-time state may be held by a thread
// the fork left behind.
#define BV_CHILD_CODE __attribute__((no_sanitize("address", "thread", "undefined")))

namespace ChildSteps
{
    // The descriptor limit, for the steps on a kernel without close_range (capped at 2^20). Read
    // before the fork.
    inline int DescriptorLimit()
    {
        rlimit limit{};
        if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > (1u << 20))
            return 1 << 20;
        return static_cast<int>(limit.rlim_cur);
    }

    // The kernel's sigaction record (x86-64 and arm64 lay it out alike).
    struct KernelSigAction
    {
        void (*handler)(int);
        unsigned long flags;
        void (*restorer)();
        std::uint64_t mask;
    };

    // Every signal to its default action, then none blocked (a thread of the module blocks the
    // host's signals, and a fork keeps the forking thread's mask).
    inline BV_CHILD_CODE void DefaultSignals()
    {
        const KernelSigAction byDefault{SIG_DFL, 0, nullptr, 0};
        for (int sig = 1; sig < NSIG; ++sig)
            ::syscall(SYS_rt_sigaction, sig, &byDefault, nullptr, sizeof(std::uint64_t));
        const std::uint64_t none = 0;
        ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &none, nullptr, sizeof none);
    }

    // Marks every descriptor above the standard streams close-on-exec ('maxFd': the descriptor
    // limit, for a kernel without close_range's flag).
    inline BV_CHILD_CODE void CloseOnExecAboveStreams(int maxFd)
    {
#if defined(SYS_close_range) && defined(CLOSE_RANGE_CLOEXEC)
        if (::syscall(SYS_close_range, 3u, ~0u, static_cast<unsigned>(CLOSE_RANGE_CLOEXEC)) == 0)
            return;
#endif
        for (int fd = 3; fd < maxFd; ++fd)
            ::syscall(SYS_fcntl, fd, F_SETFD, FD_CLOEXEC);
    }
}

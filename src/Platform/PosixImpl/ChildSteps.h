#pragma once
// Steps a forked child runs before it starts its program, so that the program inherits nothing
// of this process but its standard streams: only direct system calls (no lock, no allocation, no
// library wrapper or sanitizer interceptor), safe after a fork in a process of many threads.
// Whatever they need is computed before the fork (DescriptorLimit). The forking thread blocks
// every signal around the fork, so no handler of this process ever runs in the child.

#include <cerrno>
#include <cstdint>
#include <csignal>

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

// The children's code runs with no sanitizer's checks: its run-time state may be held by a thread
// the fork left behind.
#define BV_CHILD_CODE __attribute__((no_sanitize("address", "thread", "undefined")))

#ifndef CLONE_PIDFD
#define CLONE_PIDFD 0x00001000
#endif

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

    // Every signal to its default action; the mask stays as it is.
    inline BV_CHILD_CODE void DefaultActions()
    {
        const KernelSigAction byDefault{SIG_DFL, 0, nullptr, 0};
        for (int sig = 1; sig < NSIG; ++sig)
            ::syscall(SYS_rt_sigaction, sig, &byDefault, nullptr, sizeof(std::uint64_t));
    }

    // Every signal to its default action, then none blocked (a thread of the module blocks the
    // host's signals, and a fork keeps the forking thread's mask).
    inline BV_CHILD_CODE void DefaultSignals()
    {
        DefaultActions();
        const std::uint64_t none = 0;
        ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &none, nullptr, sizeof none);
    }

    // A child process with a pidfd (CLONE_PIDFD) and the given clone flags; the low byte of
    // 'flags' is the signal its parent gets when it ends (0: none, so a host's handler never
    // hears of it and a host's plain wait for its children never meets it) until it starts a
    // program: the kernel makes that SIGCHLD at every program's start. The child's pid, 0 in the
    // child, -1 with errno when the kernel cannot.
    inline BV_CHILD_CODE long CloneWithPidFd(long flags, int& pidfd)
    {
        return ::syscall(SYS_clone, flags | static_cast<long>(CLONE_PIDFD), 0L, &pidfd, 0L, 0L);
    }

    [[noreturn]] inline BV_CHILD_CODE void ExitNow(int code)
    {
        for (;;)
            ::syscall(SYS_exit_group, code);
    }

    // Writes one error number to the parent's report pipe.
    inline BV_CHILD_CODE void WriteRecord(int fd, int error)
    {
        while (::syscall(SYS_write, fd, &error, sizeof error) < 0 && errno == EINTR)
        {
        }
    }

    // Tells the parent why the start failed, then ends the child.
    [[noreturn]] inline BV_CHILD_CODE void Fail(int report, int error)
    {
        WriteRecord(report, error);
        ExitNow(127);
    }

    // Moves a descriptor above the standard streams (a host may have closed some of them, and a
    // new descriptor then takes their place), close-on-exec, the original closed; -1 with errno
    // when it cannot. A negative 'fd' (a failed call's) comes back with errno as that call left
    // it. The one such move of the module: Platform::AboveStandardStreams is this one too.
    inline BV_CHILD_CODE int AboveStreams(int fd)
    {
        if (fd < 0 || fd > 2)
            return fd;
        const long moved = ::syscall(SYS_fcntl, fd, F_DUPFD_CLOEXEC, 3);
        const int error = errno;
        ::syscall(SYS_close, fd);
        errno = error;
        return static_cast<int>(moved);
    }

    // Both ends moved above the standard streams; 0, or the error number with both closed and -1.
    inline BV_CHILD_CODE int BothAboveStreams(int (&fds)[2])
    {
        fds[0] = AboveStreams(fds[0]);
        fds[1] = AboveStreams(fds[1]);
        if (fds[0] >= 0 && fds[1] >= 0)
            return 0;
        const int error = errno;
        for (int& fd : fds)
        {
            if (fd >= 0)
                ::syscall(SYS_close, fd);
            fd = -1;
        }
        return error;
    }

    // A close-on-exec pipe, both ends above the standard streams; 0 or the error number.
    inline BV_CHILD_CODE int MakePipe(int (&fds)[2])
    {
        if (::syscall(SYS_pipe2, fds, O_CLOEXEC) != 0)
            return errno;
        return BothAboveStreams(fds);
    }

    // Closes every descriptor above the standard streams but 'keep' (itself above them).
    inline BV_CHILD_CODE void CloseInherited(int keep, int maxFd)
    {
        bool closed = true;
#ifdef SYS_close_range
        if (keep > 3)
            closed = ::syscall(SYS_close_range, 3u, static_cast<unsigned>(keep - 1), 0u) == 0;
        closed = closed && ::syscall(SYS_close_range, static_cast<unsigned>(keep + 1), ~0u, 0u) == 0;
#else
        closed = false;
#endif
        if (closed)
            return;
        for (int fd = 3; fd < maxFd; ++fd)
        {
            if (fd != keep)
                ::syscall(SYS_close, fd);
        }
    }
}

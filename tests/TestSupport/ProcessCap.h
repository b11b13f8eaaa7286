#pragma once
// For tests of what happens when no thread or process can be made: the process cap
// (RLIMIT_NPROC) reached. The cap counts every thread of the user, and the kernel does not apply
// it to root, so a test running as root runs the case in a forked child that becomes a user of
// its own (no supplementary groups, gid and uid derived from the test's process id in a high
// range that no account uses, so that user owns nothing but the child). Header only.
//
// InCappedChild(body) forks; the child switches user, runs body() and ends with its result (0:
// the case held; another number: which check failed). The cap itself is placed by the body with
// CapNow() (none can be made from then on: the user already has the child) and lifted with
// LiftCap(), so a body may make what it needs first. Returns the child's status, or
// c_childCrashed when it ended by a signal (an exception escaping to std::terminate, a failed
// assertion) or c_noChild when the child or its user could not be made.
// OpenDescriptors() counts the child's open descriptors (/proc/self/fd, readable by the new
// user because the child stays dumpable): the fewest of a few reads, a yield apart, since a
// sanitizer's check on another thread may hold two for a moment (UndefinedBehaviorSanitizer tries
// whether a vtable can be read by writing it to a pipe it makes and closes). A descriptor left open
// shows in every read.

#include <algorithm>
#include <cstdio>
#include <functional>

#include <dirent.h>
#include <grp.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace TestSupport
{
    constexpr int c_childCrashed = 200;
    constexpr int c_noChild = 201;

    inline bool CapNow()
    {
        rlimit limit{};
        if (::getrlimit(RLIMIT_NPROC, &limit) != 0)
            return false;
        limit.rlim_cur = 1;
        return ::setrlimit(RLIMIT_NPROC, &limit) == 0;
    }

    inline bool LiftCap()
    {
        rlimit limit{};
        if (::getrlimit(RLIMIT_NPROC, &limit) != 0)
            return false;
        limit.rlim_cur = limit.rlim_max;
        return ::setrlimit(RLIMIT_NPROC, &limit) == 0;
    }

    // The uid (and gid) a capped case runs as: one no account has, one for each test process.
    inline unsigned OwnCapUser(pid_t testPid)
    {
        return 3000000000u + static_cast<unsigned>(testPid);
    }

    inline bool BecomeCapUser(unsigned id)
    {
        if (::geteuid() != 0)
            return true;  // an ordinary user: the cap applies as it is
        if (::setgroups(0, nullptr) != 0 || ::setgid(id) != 0 || ::setuid(id) != 0)
            return false;
        return ::prctl(PR_SET_DUMPABLE, 1) == 0;  // /proc/self stays the child's own to read
    }

    inline int DescriptorsNow()
    {
        DIR* dir = ::opendir("/proc/self/fd");
        if (dir == nullptr)
            return -1;
        int count = 0;
        while (const dirent* entry = ::readdir(dir))
            count += entry->d_name[0] != '.' ? 1 : 0;
        ::closedir(dir);
        return count - 1;  // the listing's own
    }

    inline int OpenDescriptors()
    {
        constexpr int c_reads = 5;
        int fewest = DescriptorsNow();
        for (int i = 1; i < c_reads; ++i)
        {
            ::sched_yield();
            fewest = std::min(fewest, DescriptorsNow());
        }
        return fewest;
    }

    inline int InCappedChild(const std::function<int ()>& body)
    {
        std::fflush(nullptr);
        const unsigned user = OwnCapUser(::getpid());
        const pid_t child = ::fork();
        if (child == 0)
        {
            if (!BecomeCapUser(user))
                ::_exit(c_noChild);
            const int result = body();
            std::fflush(nullptr);
            ::_exit(result);
        }
        int status = 0;
        if (child < 0 || ::waitpid(child, &status, 0) != child)
            return c_noChild;
        return WIFEXITED(status) ? WEXITSTATUS(status) : c_childCrashed;
    }
}

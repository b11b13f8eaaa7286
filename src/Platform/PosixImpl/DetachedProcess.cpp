#include "Platform/DetachedProcess.h"

#include <cerrno>
#include <csignal>
#include <cstdint>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Platform/PosixImpl/ChildProcess.h"
#include "Platform/PosixImpl/ChildSteps.h"
#include "Platform/PosixImpl/KeeperMemory.h"
#include "Platform/PosixImpl/PidFd.h"
#include "Platform/StreamSlots.h"

extern char** environ;

// How the start goes. The caller starts a keeper: a child of its own with a pidfd and no signal
// at its end, which starts the program as its own child and stays its parent until it ends, so
// the program is never the caller's child, nor an orphan that a subreaper host would adopt. The
// keeper hands the stops it gets on (SIGTERM, SIGINT, SIGHUP, and a SIGTERM when the caller's
// process has ended, seen through a pidfd of it), never by a process id that may have been
// reused, and ends with the program's status. The caller hands the keeper to the process-wide
// reaper, which reaps it through its pidfd.
//
// How it reports back. The caller's report pipe may be copied into a child that another thread of
// the host forks (without exec) while the pipe is open, and that copy of its write end lives as
// long as that child: so the caller never reads it to its end. The keeper alone learns the
// program's outcome, through a pipe of its own (made after the fork, in a process of one thread,
// so nothing else holds it), and writes it to the report pipe as one record, 0 for a program that
// runs; the caller waits for that record, within a limit, or for the keeper's end without one.
namespace DetachedSteps
{
    // Everything the keeper uses, made before the fork: after it only the system calls below
    // run, each made directly (no wrapper that takes a lock, allocates or is intercepted).
    struct DetachedLaunch
    {
        const char* path;
        char* const* argv;
        char* const* envp;
        const char* workDir;
        int report;  // the write end of the caller's pipe, above the standard streams; close-on-exec
        int maxFd;   // the descriptor limit, for a kernel without close_range
        pid_t host;  // the caller's process
    };

    // The signals the keeper hands on to the program.
    constexpr int c_stops[] = {SIGTERM, SIGINT, SIGHUP};

    // The program's process: it gets SIGTERM if its keeper ends before it; 'report': the keeper's
    // own pipe.
    [[noreturn]] BV_CHILD_CODE void RunProgram(const DetachedLaunch& launch, int report, long keeper)
    {
        ::syscall(SYS_prctl, PR_SET_PDEATHSIG, static_cast<long>(SIGTERM), 0L, 0L, 0L);
        if (::syscall(SYS_getppid) != keeper)
            ChildSteps::Fail(report, ECHILD);
        ChildSteps::CloseInherited(report, launch.maxFd);
        if (::syscall(SYS_chdir, launch.workDir) != 0)
            ChildSteps::Fail(report, errno);
        ChildSteps::DefaultSignals();
        ::syscall(SYS_execve, launch.path, launch.argv, launch.envp);
        ChildSteps::Fail(report, errno);
    }

    // The error number the program's process wrote, 0 when the pipe closed without one (the
    // program runs).
    BV_CHILD_CODE int ReadProgramOutcome(int fd)
    {
        int error = 0;
        long n = 0;
        while ((n = ::syscall(SYS_read, fd, &error, sizeof error)) < 0 && errno == EINTR)
        {
        }
        return n == static_cast<long>(sizeof error) ? error : 0;
    }

    // A pidfd of the caller's process (-1 when there is none); 'gone' when it has ended already
    // (the keeper was handed to another parent).
    BV_CHILD_CODE int WatchHost(pid_t host, bool& gone)
    {
        const long fd = ::syscall(SYS_pidfd_open, static_cast<long>(host), 0L);
        gone = ::syscall(SYS_getppid) != host;
        return static_cast<int>(fd);
    }

    // A signalfd of the stops the keeper hands on (they stay blocked, as the fork left every one).
    BV_CHILD_CODE int WatchStops()
    {
        std::uint64_t mask = 0;
        for (const int sig : c_stops)
            mask |= 1ull << (sig - 1);
        return static_cast<int>(::syscall(SYS_signalfd4, -1L, &mask, sizeof mask, static_cast<long>(SFD_CLOEXEC)));
    }

    // Ends the keeper as the program ended: with its exit code, or by its signal (no core file).
    [[noreturn]] BV_CHILD_CODE void EndAs(const siginfo_t& ended)
    {
        if (ended.si_code == CLD_EXITED)
            ChildSteps::ExitNow(ended.si_status);
        const int sig = ended.si_status;
        if (sig <= 0 || sig > 64)
            ChildSteps::ExitNow(127);
        const rlimit noCore{0, 0};
        ::syscall(SYS_prlimit64, 0L, static_cast<long>(RLIMIT_CORE), &noCore, nullptr);
        const std::uint64_t one = 1ull << (sig - 1);
        ::syscall(SYS_rt_sigprocmask, SIG_UNBLOCK, &one, nullptr, sizeof one);
        ::syscall(SYS_kill, ::syscall(SYS_getpid), static_cast<long>(sig));
        ChildSteps::ExitNow(128 + sig);
    }

    // Waits for the program's end, handing the stops on meanwhile; then ends as it did.
    [[noreturn]] BV_CHILD_CODE void Keep(int program, int host, bool hostGone, int stops)
    {
        pollfd watched[3] = {{program, POLLIN, 0}, {host, POLLIN, 0}, {stops, POLLIN, 0}};
        for (;;)
        {
            if (hostGone)
            {
                ::syscall(SYS_pidfd_send_signal, program, static_cast<long>(SIGTERM), nullptr, 0L);
                watched[1].fd = -1;
                hostGone = false;
            }
            if (::syscall(SYS_ppoll, watched, 3L, nullptr, nullptr, 0L) < 0)
                continue;
            if (watched[0].revents != 0)
                break;
            hostGone = watched[1].revents != 0;
            signalfd_siginfo stop{};
            if (watched[2].revents != 0 && ::syscall(SYS_read, stops, &stop, sizeof stop) == static_cast<long>(sizeof stop))
                ::syscall(SYS_pidfd_send_signal, program, static_cast<long>(stop.ssi_signo), nullptr, 0L);
        }
        siginfo_t ended{};
        while (::syscall(SYS_waitid, 3L /* P_PIDFD */, static_cast<long>(program), &ended,
                         static_cast<long>(WEXITED | __WALL), nullptr) < 0 &&
               errno == EINTR)
        {
        }
        EndAs(ended);
    }

    // The keeper: none of the caller's descriptors but the report pipe and the standard streams,
    // a session of its own, the program's process, whose outcome it hands on once it has given
    // back the caller's memory (from then on it reads only its own locals), then the program's
    // parent until it ends.
    [[noreturn]] BV_CHILD_CODE void StartAndKeep(const DetachedLaunch& launch)
    {
        const int report = launch.report;
        ChildSteps::CloseInherited(report, launch.maxFd);
        ::syscall(SYS_setsid);
        ChildSteps::DefaultActions();
        bool hostGone = false;
        const int host = WatchHost(launch.host, hostGone);
        const int stops = WatchStops();
        int own[2] = {-1, -1};
        const int pipeError = ChildSteps::MakePipe(own);
        if (pipeError != 0)
            ChildSteps::Fail(report, pipeError);
        const long keeper = ::syscall(SYS_getpid);
        int program = -1;
        const long pid = ChildSteps::CloneWithPidFd(SIGCHLD, program);
        if (pid == 0)
            RunProgram(launch, own[1], keeper);
        if (pid < 0)
            ChildSteps::Fail(report, errno);
        ::syscall(SYS_close, own[1]);
        const int outcome = ReadProgramOutcome(own[0]);
        KeeperMemory::ReleaseCallerMemory();
        ChildSteps::WriteRecord(report, outcome);
        ::syscall(SYS_close, report);
        ::syscall(SYS_close, own[0]);
        Keep(program, host, hostGone, stops);
    }

    // The record on the report pipe, once it is there (it is written before the keeper can end);
    // ECHILD when the keeper ended without one (killed), ETIMEDOUT when neither came in time.
    int AwaitRecord(int report, int keeper, int timeoutMs)
    {
        pollfd p[2] = {{report, POLLIN, 0}, {keeper, POLLIN, 0}};
        int n = 0;
        while ((n = ::poll(p, 2, timeoutMs)) < 0 && errno == EINTR)
        {
        }
        if (n == 0)
            return ETIMEDOUT;
        pollfd record{report, POLLIN, 0};
        if (n < 0 || ::poll(&record, 1, 0) <= 0 || (record.revents & POLLIN) == 0)
            return ECHILD;
        int error = 0;
        ssize_t got = 0;
        while ((got = ::read(report, &error, sizeof error)) < 0 && errno == EINTR)
        {
        }
        return got == static_cast<ssize_t>(sizeof error) ? error : ECHILD;
    }
}

int Platform::StartDetached(const std::string& path, const std::vector<std::string>& arguments,
                            const std::string& workDir)
{
    return details::StartDetached(path, arguments, workDir, c_detachedStartLimitMs);
}

int Platform::details::StartDetached(const std::string& path, const std::vector<std::string>& arguments,
                                     const std::string& workDir, int limitMs)
{
    std::vector<std::string> texts;
    texts.push_back(path);
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    const std::vector<char*> argv = PosixImpl::CStrings(texts);
    int report[2] = {-1, -1};
    if (const int error = PosixImpl::MakeCloexecPipe(report); error != 0)
        return error;
    const DetachedSteps::DetachedLaunch launch{path.c_str(), argv.data(), environ,       workDir.c_str(),
                                               report[1],    ChildSteps::DescriptorLimit(), ::getpid()};

    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    int keeper = -1;
    const long pid = ChildSteps::CloneWithPidFd(0, keeper);
    if (pid == 0)
        DetachedSteps::StartAndKeep(launch);
    const int forkError = errno;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    keeper = Platform::AboveStandardStreams(keeper);  // never on a standard stream the host closed
    PosixImpl::CloseFd(report[1]);
    const int error = pid > 0 ? DetachedSteps::AwaitRecord(report[0], keeper, limitMs) : forkError;
    PosixImpl::CloseFd(report[0]);
    PosixImpl::ReapWhenEnded(keeper);
    return error;
}

#undef BV_CHILD_CODE

#include "Platform/PosixImpl/Keeper.h"

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Platform/PosixImpl/ChildProcess.h"
#include "Platform/PosixImpl/ChildSteps.h"
#include "Platform/PosixImpl/KeeperMemory.h"
#include "Platform/PosixImpl/PidFd.h"
#include "Platform/StreamSlots.h"

extern char** environ;

namespace KeeperSteps
{
    // Everything the keeper uses, made before the fork: after it only the system calls below
    // run, each made directly (no wrapper that takes a lock, allocates or is intercepted).
    struct Launch
    {
        const char* path;
        char* const* argv;
        char* const* envp;
        const char* workDir;  // null: the caller's
        int streams[3];       // as KeeperPlan's
        bool detached;
        int report;  // the write end of the caller's channel, above the standard streams; close-on-exec
        int maxFd;   // the descriptor limit, for a kernel without close_range
        pid_t host;  // the caller's process
    };

    // What the keeper tells the caller.
    struct Record
    {
        int error;      // 0: the program runs
        int program;    // its process id
        int hostWatch;  // detached: 0, or the error number of the pidfd of the caller's process
    };

    // The signals a detached keeper hands on to the program.
    constexpr int c_stops[] = {SIGTERM, SIGINT, SIGHUP};

    // A socket message of one record with room for one passed descriptor. Not to be copied (it
    // points into itself).
    struct RecordMessage
    {
        iovec part;
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
        msghdr message;

        BV_CHILD_CODE explicit RecordMessage(Record& record)
            : part{&record, sizeof record}, control{}, message{}
        {
            message.msg_iov = &part;
            message.msg_iovlen = 1;
            message.msg_control = control;
            message.msg_controllen = sizeof control;
        }
        RecordMessage(const RecordMessage&) = delete;
        RecordMessage& operator=(const RecordMessage&) = delete;
    };

    // Sends the record; with 'pidfd' (not -1) that descriptor goes along (the channel is a socket).
    BV_CHILD_CODE void Tell(int report, Record record, int pidfd)
    {
        if (pidfd < 0)
        {
            while (::syscall(SYS_write, report, &record, sizeof record) < 0 && errno == EINTR)
            {
            }
            return;
        }
        RecordMessage sent(record);
        cmsghdr* const passed = CMSG_FIRSTHDR(&sent.message);
        passed->cmsg_level = SOL_SOCKET;
        passed->cmsg_type = SCM_RIGHTS;
        passed->cmsg_len = CMSG_LEN(sizeof(int));
        *reinterpret_cast<int*>(CMSG_DATA(passed)) = pidfd;
        while (::syscall(SYS_sendmsg, report, &sent.message, static_cast<long>(MSG_NOSIGNAL)) < 0 && errno == EINTR)
        {
        }
    }

    // Tells the caller why the start failed, then ends the keeper.
    [[noreturn]] BV_CHILD_CODE void Fail(int report, int error)
    {
        Tell(report, Record{error, 0, 0}, -1);
        ChildSteps::ExitNow(127);
    }

    // Appends the text to the line of 'size' bytes as far as it fits.
    BV_CHILD_CODE void Append(char* line, std::size_t size, std::size_t& length, const char* text)
    {
        for (; *text != '\0' && length < size; ++text)
            line[length++] = *text;
    }

    // Writes "keeper: <what> (error <number>)" as one line to the keeper's standard error (the
    // caller's, or the one planned): the keeper has no log of its own.
    BV_CHILD_CODE void SayOnError(const char* what, int error)
    {
        char line[160];
        std::size_t length = 0;
        Append(line, sizeof line, length, "keeper: ");
        Append(line, sizeof line, length, what);
        Append(line, sizeof line, length, " (error ");
        char digits[12] = {};
        std::size_t first = sizeof digits - 1;  // the digits end before the last byte, a '\0'
        unsigned value = error < 0 ? 0u : static_cast<unsigned>(error);
        do
        {
            digits[--first] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0 && first > 0);
        Append(line, sizeof line, length, digits + first);
        Append(line, sizeof line, length, ")\n");
        while (::syscall(SYS_write, 2L, line, length) < 0 && errno == EINTR)
        {
        }
    }

    // The program's process: it gets its parent-death signal if its keeper ends before it;
    // 'report': the keeper's own pipe.
    [[noreturn]] BV_CHILD_CODE void RunProgram(const Launch& launch, int report, long keeper)
    {
        const long orphaned = launch.detached ? SIGTERM : SIGKILL;
        ::syscall(SYS_prctl, PR_SET_PDEATHSIG, orphaned, 0L, 0L, 0L);
        if (::syscall(SYS_getppid) != keeper)
            ChildSteps::Fail(report, ECHILD);
        ChildSteps::CloseInherited(report, launch.maxFd);
        if (launch.workDir != nullptr && ::syscall(SYS_chdir, launch.workDir) != 0)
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

    // A pidfd of the caller's process (-1 with the error number in 'error' when there is none:
    // said on standard error, as the program will not be told of the caller's end); 'gone' when
    // the caller has ended already (the keeper was handed to another parent).
    BV_CHILD_CODE int WatchHost(pid_t host, bool& gone, int& error)
    {
        const long fd = ::syscall(SYS_pidfd_open, static_cast<long>(host), 0L);
        error = fd < 0 ? errno : 0;
        gone = ::syscall(SYS_getppid) != host;
        if (fd < 0 && !gone)
            SayOnError("cannot watch the starting process; the program will not be told when it ends", error);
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

    // Waits for the program's end, handing the stops on meanwhile (-1: none watched); then ends as
    // it did. Should the watch fail, it says so and waits for the end alone.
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
            {
                if (errno == EINTR)
                    continue;
                // Watching no longer works: say so and only wait for the program's end.
                SayOnError("stopped watching the starting process and the stop signals", errno);
                break;
            }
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

    // The keeper: its standard streams as planned, none of the caller's other descriptors but the
    // report channel, (detached) a session of its own, the program's process, whose outcome it
    // tells once it has given back the caller's memory (from then on it reads only its own
    // locals), then the program's parent until it ends.
    [[noreturn]] BV_CHILD_CODE void StartAndKeep(const Launch& launch)
    {
        const int report = launch.report;
        const bool detached = launch.detached;
        for (int fd = 0; fd < 3; ++fd)
        {
            if (launch.streams[fd] >= 0 && ::syscall(SYS_dup3, launch.streams[fd], fd, 0) < 0)
                Fail(report, errno);
        }
        ChildSteps::CloseInherited(report, launch.maxFd);
        if (detached)
            ::syscall(SYS_setsid);
        ChildSteps::DefaultActions();
        bool hostGone = false;
        int hostWatch = 0;
        const int host = detached ? WatchHost(launch.host, hostGone, hostWatch) : -1;
        const int stops = detached ? WatchStops() : -1;
        int own[2] = {-1, -1};
        const int pipeError = ChildSteps::MakePipe(own);
        if (pipeError != 0)
            Fail(report, pipeError);
        const long keeper = ::syscall(SYS_getpid);
        int program = -1;
        const long pid = ChildSteps::CloneWithPidFd(SIGCHLD, program);
        if (pid == 0)
            RunProgram(launch, own[1], keeper);
        if (pid < 0)
            Fail(report, errno);
        ::syscall(SYS_close, own[1]);
        const int outcome = ReadProgramOutcome(own[0]);
        KeeperMemory::ReleaseCallerMemory();
        Tell(report, Record{outcome, static_cast<int>(pid), hostWatch}, outcome == 0 && !detached ? program : -1);
        ::syscall(SYS_close, report);
        ::syscall(SYS_close, own[0]);
        Keep(program, host, hostGone, stops);
    }
}

namespace
{
    // The keeper, cloned while this thread blocks every signal (no handler of the caller's runs in
    // it); its pidfd and its process id in 'id', or -1 with the error number in 'error'.
    int CloneKeeper(const KeeperSteps::Launch& launch, int& error, pid_t& id)
    {
        sigset_t all, previous;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &previous);
        int keeper = -1;
        const long pid = ChildSteps::CloneWithPidFd(0, keeper);
        if (pid == 0)
            KeeperSteps::StartAndKeep(launch);
        error = errno;
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        if (pid < 0)
            return -1;
        error = 0;
        id = static_cast<pid_t>(pid);
        return Platform::AboveStandardStreams(keeper);  // never on a standard stream the host closed
    }

    // Reads the record that is there; on a socket a passed pidfd comes with it (-1 when none).
    bool ReadRecord(int report, bool socket, KeeperSteps::Record& record, int& pidfd)
    {
        KeeperSteps::RecordMessage received(record);
        ssize_t got = 0;
        while ((got = socket ? ::recvmsg(report, &received.message, MSG_CMSG_CLOEXEC)
                             : ::read(report, &record, sizeof record)) < 0 &&
               errno == EINTR)
        {
        }
        const cmsghdr* const passed = socket ? CMSG_FIRSTHDR(&received.message) : nullptr;
        if (passed != nullptr && passed->cmsg_level == SOL_SOCKET && passed->cmsg_type == SCM_RIGHTS &&
            passed->cmsg_len == CMSG_LEN(sizeof(int)))
            pidfd = Platform::AboveStandardStreams(*reinterpret_cast<const int*>(CMSG_DATA(passed)));
        return got == static_cast<ssize_t>(sizeof record);
    }

    // Whether the record can be read now (the first poll may have seen the keeper end just after it
    // looked at the channel); a glance that a signal interrupts is made again.
    bool RecordThere(int report)
    {
        pollfd record{report, POLLIN, 0};
        return PosixImpl::PollWithin(&record, 1, 0) > 0 && (record.revents & POLLIN) != 0;
    }

    // The record, once it is there (it is sent before the keeper can end); the error as
    // KeeperStart tells it.
    int AwaitRecord(int report, bool socket, PosixImpl::KeeperStart& start, int limitMs)
    {
        pollfd p[2] = {{report, POLLIN, 0}, {start.keeper, POLLIN, 0}};
        const int n = PosixImpl::PollWithin(p, 2, limitMs);
        if (n == 0)
            return ETIMEDOUT;
        if (n < 0 || ((p[0].revents & POLLIN) == 0 && !RecordThere(report)))
            return ECHILD;
        KeeperSteps::Record told{ECHILD, 0, 0};
        if (!ReadRecord(report, socket, told, start.program))
            return ECHILD;
        start.programId = told.program;
        start.hostWatch = told.hostWatch;
        return told.error;
    }
}

PosixImpl::KeeperStart PosixImpl::StartUnderKeeper(const std::string& path, const std::vector<std::string>& arguments,
                                                   const KeeperPlan& plan, int limitMs)
{
    std::vector<std::string> texts;
    texts.push_back(path);
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    const std::vector<char*> argv = CStrings(texts);
    std::vector<char*> env;
    if (plan.environment != nullptr)
        env = CStrings(*plan.environment);
    KeeperStart start;
    int report[2] = {-1, -1};
    // A pipe for a detached start; a socket, which passes the program's pidfd, for an owned one.
    start.error = plan.detached ? MakeCloexecPipe(report) : MakeCloexecSocketPair(report);
    if (start.error != 0)
        return start;
    const KeeperSteps::Launch launch{path.c_str(),
                                     argv.data(),
                                     plan.environment != nullptr ? env.data() : environ,
                                     plan.workDir,
                                     {plan.streams[0], plan.streams[1], plan.streams[2]},
                                     plan.detached,
                                     report[1],
                                     ChildSteps::DescriptorLimit(),
                                     ::getpid()};
    start.keeper = CloneKeeper(launch, start.error, start.keeperId);
    CloseFd(report[1]);
    if (start.keeper >= 0)
        start.error = AwaitRecord(report[0], !plan.detached, start, limitMs);
    CloseFd(report[0]);
    if (start.error != 0)
    {
        CloseFd(start.program);
        start.program = -1;
        start.programId = 0;
    }
    return start;
}

#include "Platform/DetachedProcess.h"

#include <cerrno>
#include <csignal>
#include <cstdint>

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Platform/PosixImpl/ChildSteps.h"

extern char** environ;


namespace DetachedSteps
{
    // Everything the children use, made before the first fork: after it only the system calls
    // below run, each made directly (no wrapper that takes a lock, allocates or is intercepted).
    struct DetachedLaunch
    {
        const char* path;
        char* const* argv;
        char* const* envp;
        const char* workDir;
        int report;  // the write end of the parent's pipe; close-on-exec
        int maxFd;   // the descriptor limit, for a kernel without close_range
    };

    [[noreturn]] BV_CHILD_CODE void ExitNow(int code)
    {
        for (;;)
            ::syscall(SYS_exit_group, code);
    }

    // Tells the parent why the start failed, then ends this child.
    [[noreturn]] BV_CHILD_CODE void Fail(int report, int error)
    {
        while (::syscall(SYS_write, report, &error, sizeof error) < 0 && errno == EINTR)
        {
        }
        ExitNow(127);
    }

    BV_CHILD_CODE long Fork() { return ::syscall(SYS_clone, static_cast<long>(SIGCHLD), 0L, 0L, 0L, 0L); }

    // Closes every descriptor above the standard streams but 'keep'.
    BV_CHILD_CODE void CloseInherited(int keep, int maxFd)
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

    [[noreturn]] BV_CHILD_CODE void RunProgram(const DetachedLaunch& launch)
    {
        CloseInherited(launch.report, launch.maxFd);
        if (::syscall(SYS_chdir, launch.workDir) != 0)
            Fail(launch.report, errno);
        // The caller blocked every signal before the fork, so no handler of its ever runs here.
        ChildSteps::DefaultSignals();
        ::syscall(SYS_execve, launch.path, launch.argv, launch.envp);
        Fail(launch.report, errno);
    }

    // The middle process: a session of its own, the program's process, and gone at once, so the
    // program is handed to the system's reaper.
    [[noreturn]] BV_CHILD_CODE void Detach(const DetachedLaunch& launch)
    {
        ::syscall(SYS_setsid);
        const long pid = Fork();
        if (pid == 0)
            RunProgram(launch);
        if (pid < 0)
            Fail(launch.report, errno);
        ExitNow(0);
    }

    std::vector<char*> CStrings(const std::vector<std::string>& texts)
    {
        std::vector<char*> out;
        out.reserve(texts.size() + 1);
        for (const std::string& t : texts)
            out.push_back(const_cast<char*>(t.c_str()));
        out.push_back(nullptr);
        return out;
    }

    // The error number the children wrote, 0 when the pipe closed without one (the program runs).
    int ReadOutcome(int fd)
    {
        int error = 0;
        ssize_t n = 0;
        while ((n = ::read(fd, &error, sizeof error)) < 0 && errno == EINTR)
        {
        }
        return n == static_cast<ssize_t>(sizeof error) ? error : 0;
    }

    void WaitChild(pid_t pid)
    {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR)
        {
        }
        // ECHILD: the host reaps its children itself (or ignores SIGCHLD); the middle process is gone.
    }
}

int Platform::StartDetached(const std::string& path, const std::vector<std::string>& arguments,
                            const std::string& workDir)
{
    std::vector<std::string> texts;
    texts.push_back(path);
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    const std::vector<char*> argv = DetachedSteps::CStrings(texts);
    int pipeFds[2] = {-1, -1};
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return errno;
    const DetachedSteps::DetachedLaunch launch{path.c_str(), argv.data(), environ,
                                               workDir.c_str(), pipeFds[1], ChildSteps::DescriptorLimit()};

    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    const long pid = DetachedSteps::Fork();
    if (pid == 0)
        DetachedSteps::Detach(launch);
    const int forkError = errno;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ::close(pipeFds[1]);
    int error = forkError;
    if (pid > 0)
    {
        error = DetachedSteps::ReadOutcome(pipeFds[0]);
        DetachedSteps::WaitChild(static_cast<pid_t>(pid));
    }
    ::close(pipeFds[0]);
    return error;
}

#undef BV_CHILD_CODE

#include "Platform/PosixImpl/ChildProcess.h"

#include <cerrno>
#include <csignal>

#include <spawn.h>
#include <sys/wait.h>

#include "Platform/PosixImpl/PidFd.h"

extern char** environ;

namespace
{
    std::vector<char*> CStrings(const std::vector<std::string>& texts)
    {
        std::vector<char*> out;
        for (const std::string& t : texts)
            out.push_back(const_cast<char*>(t.c_str()));
        out.push_back(nullptr);
        return out;
    }

    // Scope owners of the spawn attributes.
    struct SpawnSetup
    {
        posix_spawn_file_actions_t actions;
        posix_spawnattr_t attr;

        SpawnSetup()
        {
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_addclosefrom_np(&actions, 3);
            posix_spawnattr_init(&attr);
            sigset_t none, all;
            sigemptyset(&none);
            sigfillset(&all);
            posix_spawnattr_setsigmask(&attr, &none);
            posix_spawnattr_setsigdefault(&attr, &all);
            posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        }

        ~SpawnSetup()
        {
            posix_spawnattr_destroy(&attr);
            posix_spawn_file_actions_destroy(&actions);
        }
    };

    // Reaps a child that has ended, without waiting; true when it was reaped.
    bool TryReap(pid_t pid)
    {
        int status = 0;
        pid_t r = 0;
        do
            r = waitpid(pid, &status, WNOHANG);
        while (r < 0 && errno == EINTR);
        return r == pid || (r < 0 && errno == ECHILD);  // ECHILD: someone else reaped it
    }
}

std::unique_ptr<PosixImpl::ChildProcess> PosixImpl::ChildProcess::Spawn(const std::string& path,
                                                                        const std::vector<std::string>& arguments,
                                                                        const std::vector<std::string>* environment,
                                                                        int& error)
{
    std::vector<std::string> argv;
    argv.push_back(path);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> args = CStrings(argv);
    std::vector<char*> env;
    if (environment != nullptr)
        env = CStrings(*environment);
    SpawnSetup setup;
    pid_t pid = 0;
    error = posix_spawn(&pid, path.c_str(), &setup.actions, &setup.attr, args.data(),
                        environment != nullptr ? env.data() : environ);
    if (error != 0)
        return nullptr;
    return std::unique_ptr<ChildProcess>(new ChildProcess(pid, PidFdOpen(pid)));
}

PosixImpl::ChildProcess::~ChildProcess()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (ReapIfEnded())
        return;
    ReapWhenEnded(m_pid, m_pidfd);
    m_pidfd = -1;
}

bool PosixImpl::ChildProcess::ReapIfEnded()
{
    if (m_reaped)
        return true;
    if (m_pidfd >= 0 && !PidFdExited(m_pidfd, 0))
        return false;
    if (!TryReap(m_pid))
        return false;
    m_reaped = true;
    CloseFd(m_pidfd);
    m_pidfd = -1;
    return true;
}

bool PosixImpl::ChildProcess::IsRunning()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return !ReapIfEnded();
}

bool PosixImpl::ChildProcess::Signal(int sig)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_reaped)
        return false;
    return m_pidfd >= 0 ? PidFdSendSignal(m_pidfd, sig) == 0 : kill(m_pid, sig) == 0;
}

bool PosixImpl::ChildProcess::WaitEnded(int timeoutMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_reaped && m_pidfd >= 0)
        PidFdExited(m_pidfd, timeoutMs);
    return ReapIfEnded();
}

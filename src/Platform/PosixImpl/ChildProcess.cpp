/*
 * Starts a program through a keeper process and then follows both by pidfd: the program's to
 * signal it, the keeper's to learn of the end and reap it. Spawn hands the two descriptors to the
 * object, and from then on IsRunning, WaitEnded and the destructor share ReapIfEnded, called under
 * the mutex, to notice the end. The helpers at the bottom prepare argument vectors and descriptor
 * pairs for a start.
 */
#include "Platform/PosixImpl/ChildProcess.h"

#include <algorithm>
#include <cerrno>
#include <iterator>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Platform/PosixImpl/ChildSteps.h"
#include "Platform/PosixImpl/Keeper.h"
#include "Platform/PosixImpl/PidFd.h"

namespace
{
    // The null device above the standard streams in 'null' where a stream is to be it (-1
    // otherwise); 0 or the error number.
    int OpenNullIfNeeded(const PosixImpl::ChildStreams& streams, int& null)
    {
        null = -1;
        if (std::find(std::begin(streams.fds), std::end(streams.fds), PosixImpl::ChildStreams::c_null) ==
            std::end(streams.fds))
            return 0;
        null = ChildSteps::AboveStreams(::open("/dev/null", O_RDWR | O_CLOEXEC));
        return null >= 0 ? 0 : errno;
    }
}

std::unique_ptr<PosixImpl::ChildProcess> PosixImpl::ChildProcess::Spawn(const std::string& path,
                                                                        const std::vector<std::string>& arguments,
                                                                        const std::vector<std::string>* environment,
                                                                        int& error, const ChildStreams& streams)
{
    int null = -1;
    error = OpenNullIfNeeded(streams, null);
    if (error != 0)
        return nullptr;
    KeeperPlan plan;
    plan.environment = environment;
    // Turns the markers into what the plan takes: with the null device open as 7, {-2, -1, 9}
    // becomes {7, -1, 9}.
    for (int i = 0; i < 3; ++i)
        plan.streams[i] = streams.fds[i] == ChildStreams::c_null ? null : std::max(streams.fds[i], -1);
    const KeeperStart start = StartUnderKeeper(path, arguments, plan, -1);
    CloseFd(null);
    error = start.error;
    if (error == 0)
        return std::unique_ptr<ChildProcess>(new ChildProcess(start.programId, start.keeper, start.program));
    // The keeper has ended (it told, then ended) or ends at once: reaped here.
    if (start.keeper >= 0)
        ReapByPidFd(start.keeper, true);
    CloseFd(start.keeper);
    return nullptr;
}

PosixImpl::ChildProcess::~ChildProcess()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    CloseFd(m_program);
    m_program = -1;
    if (ReapIfEnded())
        return;
    ReapWhenEnded(m_keeper);
    m_keeper = -1;
}

bool PosixImpl::ChildProcess::ReapIfEnded()
{
    if (m_reaped)
        return true;
    if (!ReapByPidFd(m_keeper, false))
        return false;
    m_reaped = true;
    // Closing it under a waiter would free the number for an unrelated file, which the waiter
    // might then poll.
    if (m_waiters == 0)
        CloseFd(m_keeper);
    else
        m_keeperToClose = m_keeper;  // a waiter still polls it: the last one closes it
    CloseFd(m_program);
    m_keeper = m_program = -1;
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
    // The mutex keeps a reap from closing the descriptor between this check and the send.
    if (m_reaped || m_program < 0)
        return false;
    return PidFdSendSignal(m_program, sig) == 0;
}

bool PosixImpl::ChildProcess::WaitEnded(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (ReapIfEnded() || timeoutMs == 0)
        return m_reaped;
    const int keeper = m_keeper;
    ++m_waiters;
    lock.unlock();  // the wait holds no lock: Signal() and the others go on meanwhile
    // The result is not used: after a time-out or an early return alike, ReapIfEnded below decides
    // whether the child has ended.
    PidFdExited(keeper, timeoutMs);
    lock.lock();
    // With two waiters, the first back lowers the count to 1 and its reap parks the descriptor;
    // the second lowers it to 0, closes it and gets true from m_reaped.
    if (--m_waiters == 0 && m_keeperToClose >= 0)
    {
        CloseFd(m_keeperToClose);
        m_keeperToClose = -1;
    }
    return ReapIfEnded();
}

std::vector<char*> PosixImpl::CStrings(const std::vector<std::string>& texts)
{
    std::vector<char*> out;
    out.reserve(texts.size() + 1);
    for (const std::string& t : texts)
        out.push_back(const_cast<char*>(t.c_str()));
    out.push_back(nullptr);
    return out;
}

int PosixImpl::MakeCloexecPipe(int (&fds)[2])
{
    // The flag is set as the pipe is made, so a fork and exec on another thread cannot slip in
    // between and inherit the ends.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return errno;
    return ChildSteps::BothAboveStreams(fds);
}

int PosixImpl::MakeCloexecSocketPair(int (&fds)[2])
{
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0)
        return errno;
    return ChildSteps::BothAboveStreams(fds);
}

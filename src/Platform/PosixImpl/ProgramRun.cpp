#include "Platform/ProgramRun.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "Platform/PosixImpl/ChildProcess.h"
#include "Platform/PosixImpl/PidFd.h"

namespace
{
    // The output pipe: the read end does not block, the program's write end does.
    int MakeOutputPipe(int (&fds)[2])
    {
        if (const int error = PosixImpl::MakeCloexecPipe(fds); error != 0)
            return error;
        if (::fcntl(fds[0], F_SETFL, O_NONBLOCK) == 0)
            return 0;
        const int error = errno;
        PosixImpl::CloseFd(fds[0]);
        PosixImpl::CloseFd(fds[1]);
        return error;
    }

    constexpr std::size_t c_readStep = 65536;  // read per wake-up while the program runs

    // What is left of the limit: -1 for none, else milliseconds (0 once it has passed).
    int RemainingMs(int timeoutMs, std::chrono::steady_clock::time_point deadline)
    {
        if (timeoutMs < 0)
            return -1;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        return static_cast<int>(std::max<long long>(0, left.count()));
    }
}

std::unique_ptr<Platform::ProgramRun> Platform::ProgramRun::Start(const std::string& path,
                                                                  const std::vector<std::string>& arguments,
                                                                  Streams streams, int& error)
{
    PosixImpl::ChildStreams childStreams;
    int pipeFds[2] = {-1, -1};
    if (streams == Streams::OutputCaptured)
    {
        error = MakeOutputPipe(pipeFds);
        if (error != 0)
            return nullptr;
        childStreams.fds[0] = PosixImpl::ChildStreams::c_null;
        childStreams.fds[1] = pipeFds[1];
        childStreams.fds[2] = PosixImpl::ChildStreams::c_null;
    }
    auto child = PosixImpl::ChildProcess::Spawn(path, arguments, nullptr, error, childStreams);
    PosixImpl::CloseFd(pipeFds[1]);
    if (!child)
    {
        PosixImpl::CloseFd(pipeFds[0]);
        return nullptr;
    }
    return std::unique_ptr<ProgramRun>(new ProgramRun(std::move(child), pipeFds[0]));
}

Platform::ProgramRun::ProgramRun(std::unique_ptr<PosixImpl::ChildProcess> child, int outputFd)
    : m_child(std::move(child)), m_outputFd(outputFd)
{
}

Platform::ProgramRun::~ProgramRun()
{
    CloseOutput();
}

void Platform::ProgramRun::CloseOutput()
{
    PosixImpl::CloseFd(m_outputFd);
    m_outputFd = -1;
}

void Platform::ProgramRun::ReadOutput(std::size_t limit)
{
    char buffer[4096];
    std::size_t taken = 0;
    while (m_outputFd >= 0 && taken < limit)
    {
        const ssize_t n = ::read(m_outputFd, buffer, std::min(sizeof buffer, limit - taken));
        if (n > 0)
        {
            m_output.append(buffer, static_cast<std::size_t>(n));
            taken += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        CloseOutput();  // the end of the output, or an error that ends it
    }
}

bool Platform::ProgramRun::WaitFinished(int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    for (;;)
    {
        if (!m_child->IsRunning())
        {
            // All it wrote is in the pipe by now, at most the pipe's size; a child of its own that
            // keeps the pipe open adds nothing to this run.
            if (m_outputFd >= 0)
            {
                const int size = ::fcntl(m_outputFd, F_GETPIPE_SZ);
                ReadOutput(size > 0 ? static_cast<std::size_t>(size) : c_readStep);
            }
            CloseOutput();
            return true;
        }
        const int waitMs = RemainingMs(timeoutMs, deadline);
        if (waitMs == 0)
            return false;
        pollfd fds[2] = {{m_outputFd, POLLIN, 0}, {m_child->EndFd(), POLLIN, 0}};
        if (::poll(fds, 2, waitMs) > 0 && fds[0].revents != 0)
            ReadOutput(c_readStep);
    }
}

void Platform::ProgramRun::Kill()
{
    m_child->Signal(SIGKILL);
}

/*
 * Starts one short-lived child after another on a host thread and gathers the descriptors they
 * inherited that this process did not hold at the start. The thread alternates ChildList, which
 * returns a child's own listing as text, with Collect, which filters that text into m_held. Stop
 * raises the flag, joins the thread and only then builds the result, so the join is what hands
 * m_held and m_result over without a lock.
 */
#include "HostChildren.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "NoThread.h"
#include "ProcessView.h"

namespace HostEmu
{
    namespace
    {
        // The lister; it prints "<fd>=<target> <type>" a line, the type of what the link leads to
        // ('d' a folder, 's' a socket, 'p' a pipe, ...).
        const char* const c_lister = "/usr/bin/find";

        std::string ReadAll(int fd)
        {
            std::string text;
            char buffer[4096];
            for (;;)
            {
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                // A signal may interrupt the read before data comes; that is not the end of the
                // output.
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    return text;
                text.append(buffer, static_cast<std::size_t>(n));
            }
        }

        // One child: its list of descriptors, "" when it could not be started.
        std::string ChildList()
        {
            int out[2];
            // Close-on-exec keeps both pipe ends out of the lister's own list; the copy dup2 puts
            // on stdout does not carry the flag and survives the exec.
            if (::pipe2(out, O_CLOEXEC) != 0)
                return "";
            const pid_t pid = ::fork();
            if (pid == 0)
            {
                ::dup2(out[1], STDOUT_FILENO);
                ::execl(c_lister, "find", "/proc/self/fd", "-mindepth", "1", "-maxdepth", "1", "-printf", "%f=%l %Y\n",
                        static_cast<char*>(nullptr));
                ::_exit(127);
            }
            ::close(out[1]);
            // The parent's write end has to be closed by now, or the read would never meet the end
            // of the output.
            const std::string list = pid > 0 ? ReadAll(out[0]) : "";
            ::close(out[0]);
            int status = 0;
            // Reaps the child so that no zombie stays behind.
            while (pid > 0 && ::waitpid(pid, &status, 0) < 0 && errno == EINTR)
            {
            }
            return list;
        }

        // The descriptors above 2 of a list that are not folders (the lister's own) nor in 'before'.
        void Collect(const std::string& list, const std::set<std::string>& before, std::set<std::string>& held)
        {
            std::istringstream lines(list);
            for (std::string line; std::getline(lines, line);)
            {
                // Splits at the last space, since a target may hold spaces: "5=/tmp/a b f" gives
                // "5=/tmp/a b" and type f.
                const std::size_t type = line.rfind(' ');
                if (type == std::string::npos || line.compare(type, std::string::npos, " d") == 0)
                    continue;
                const std::string fd = line.substr(0, type);
                // atoi stops at the '=', so "12=pipe:[7]" counts as 12.
                if (std::atoi(fd.c_str()) > 2 && before.count(fd) == 0)
                    held.insert(fd);
            }
        }

        // "<fd>=<target>" of every descriptor the process holds now.
        std::set<std::string> Descriptors()
        {
            std::set<std::string> fds;
            for (const auto& [fd, target] : OpenDescriptors(::getpid()))
                fds.insert(std::to_string(fd) + "=" + target);
            return fds;
        }
    }

    // The thread is the last member declared, so everything Run uses exists before it starts.
    HostChildren::HostChildren() : m_before(Descriptors()), m_thread(MakeThread("the children's thread", [this]() { Run(); })) {}

    HostChildren::~HostChildren()
    {
        Stop();
    }

    HostChildren::Result HostChildren::Stop()
    {
        m_stop = true;
        // A later call, such as the destructor's after an explicit Stop, finds nothing to join and
        // an empty m_held, and returns the same result.
        if (m_thread.joinable())
            m_thread.join();
        for (const std::string& fd : m_held)
            m_result.held += (m_result.held.empty() ? "" : ";") + fd;
        m_held.clear();
        return m_result;
    }

    void HostChildren::Run()
    {
        RegisterHostThread();
        while (!m_stop)
        {
            const std::string list = ChildList();
            if (list.empty())
                continue;
            ++m_result.started;
            Collect(list, m_before, m_held);
        }
    }
}

// The detached start as a host of many habits sees it: a thread of the host that forks (without
// exec) while the start runs, a host that waits for signals with SIGCHLD blocked, a host with
// standard streams closed. The host's fork is made by this program's own pipe2, which stands in
// front of the C library's and forks right after the start's report pipe is made (the moment
// whose copy of the pipe held the start for the forked child's whole life).
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "Platform/DetachedProcess.h"
#include "Platform/PosixImpl/ChildSteps.h"
#include "TestSupport/SigChldBlocked.h"

namespace
{
    // A child of this process that holds a copy of every descriptor it had when it was forked,
    // until the test lets it go (the closing of the gate's write end): as a host's helper that
    // lives on. It ends by itself, with 1, only if the test never lets it go (a start held up by
    // it never returns before).
    class HostForkGate
    {
    public:
        HostForkGate() { m_ok = ::pipe2(m_gate, O_CLOEXEC) == 0; }
        ~HostForkGate()
        {
            Release();
            ::close(m_gate[0]);
        }

        bool Ok() const { return m_ok; }
        pid_t Child() const { return m_child; }

        // In the armed pipe2, on the thread that armed it.
        void Fork()
        {
            const long pid = ::syscall(SYS_clone, static_cast<long>(SIGCHLD), 0L, 0L, 0L, 0L);
            if (pid == 0)
                Hold(m_gate[0], m_gate[1]);
            m_child = static_cast<pid_t>(pid);
        }

        bool ChildRuns() const
        {
            siginfo_t info{};
            return m_child > 0 &&
                   ::waitid(P_PID, static_cast<id_t>(m_child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                   info.si_pid == 0;
        }

        // Lets the child go and reaps it; its exit code (0: it was let go), or -1.
        int Release()
        {
            if (m_gate[1] >= 0)
                ::close(m_gate[1]);
            m_gate[1] = -1;
            if (m_child <= 0)
                return -1;
            int status = 0;
            while (::waitpid(m_child, &status, 0) < 0 && errno == EINTR)
            {
            }
            m_child = 0;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }

    private:
        [[noreturn]] BV_CHILD_CODE static void Hold(int gateRead, int gateWrite)
        {
            ::syscall(SYS_close, gateWrite);
            pollfd p{gateRead, POLLIN, 0};
            const timespec failSafe{30, 0};
            long n = 0;
            while ((n = ::syscall(SYS_ppoll, &p, 1L, &failSafe, nullptr, 0L)) < 0 && errno == EINTR)
            {
            }
            for (;;)
                ::syscall(SYS_exit_group, n > 0 ? 0 : 1);
        }

        bool m_ok = false;
        int m_gate[2] = {-1, -1};
        pid_t m_child = 0;
    };

    std::atomic<HostForkGate*> g_forkAtPipe{nullptr};
    pthread_t g_forkingThread;

    // Arms the next pipe2 of the calling thread to fork the gate's child right after the pipe is made.
    void ForkAtNextPipe(HostForkGate& gate)
    {
        g_forkingThread = pthread_self();
        g_forkAtPipe.store(&gate);
    }

    // What a program started detached writes to a named pipe: its reader waits for the writer.
    std::string ReadFifo(const std::string& path)
    {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return "cannot open " + path;
        std::string text;
        char buffer[256];
        ssize_t n = 0;
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
            text.append(buffer, static_cast<std::size_t>(n > 0 ? n : 0));
        ::close(fd);
        return text;
    }
}

// The host's fork: the C library's pipe2, and the armed fork on the arming thread.
extern "C" int pipe2(int fds[2], int flags)
{
    using PipeFn = int (*)(int*, int);
    static const PipeFn real = reinterpret_cast<PipeFn>(::dlsym(RTLD_NEXT, "pipe2"));
    const int rc = real(fds, flags);
    HostForkGate* gate = g_forkAtPipe.load();
    if (rc == 0 && gate != nullptr && pthread_equal(g_forkingThread, pthread_self()) &&
        g_forkAtPipe.compare_exchange_strong(gate, nullptr))
        gate->Fork();
    return rc;
}

TEST(DetachedProcessTest, TheOutcomeComesAtOnceWhateverTheHostForksAndNoSignalTellsTheHost)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string folder = dir.path().toStdString();
    const std::string fifo = folder + "/said";
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    const std::string notExecutable = folder + "/not-a-program";
    QFile file(QString::fromStdString(notExecutable));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\nexit 0\n");
    file.close();

    struct Case
    {
        const char* name;
        std::string path;
        std::vector<std::string> arguments;
        std::string workDir;
        int error;
        bool writesFifo;  // the program writes its working folder to the named pipe
    };
    const Case cases[] = {
        {"runs", "/bin/sh", {"-c", "pwd > \"$1\"", "sh", fifo}, folder, 0, true},
        {"no such program", folder + "/missing", {}, folder, ENOENT, false},
        {"not executable", notExecutable, {}, folder, EACCES, false},
        {"no such working folder", "/bin/sh", {"-c", "exit 0"}, folder + "/missing", ENOENT, false},
    };
    for (const Case& c : cases)
    {
        for (const bool hostForks : {false, true})
        {
            SCOPED_TRACE(std::string(c.name) + (hostForks ? ", the host forks" : ""));
            HostForkGate gate;
            ASSERT_TRUE(gate.Ok());
            const TestSupport::SigChldBlocked blocked;
            if (hostForks)
                ForkAtNextPipe(gate);

            const int error = Platform::StartDetached(c.path, c.arguments, c.workDir);

            EXPECT_EQ(c.error, error);
            if (hostForks)
            {
                EXPECT_GT(gate.Child(), 0) << "the host's fork was not made";
                EXPECT_TRUE(gate.ChildRuns()) << "the start returned only once the host's child had ended";
                EXPECT_FALSE(TestSupport::TakePendingSigChld()) << "a SIGCHLD came for the start";
                EXPECT_EQ(0, gate.Release());
            }
            else
            {
                EXPECT_FALSE(TestSupport::TakePendingSigChld()) << "a SIGCHLD came for the start";
            }
            if (c.writesFifo && error == 0)
            {
                EXPECT_EQ(QDir(QString::fromStdString(folder)).canonicalPath().toStdString() + "\n", ReadFifo(fifo));
            }
        }
    }
    g_forkAtPipe.store(nullptr);
}

// A host that has closed its standard input and output: the start's pipes must not take their
// place, and the program keeps the host's standard error (a fresh process: this one keeps its own
// streams).
TEST(DetachedProcessDeathTest, AHostWithStreamsClosedGivesTheProgramItsStandardErrorAsItIs)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string fifo = dir.path().toStdString() + "/done";
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    const std::string script =
        "for f in 0 1; do [ -e /proc/$$/fd/$f ] && echo \"fd $f open\" >&2 || echo \"fd $f closed\" >&2; done; "
        "echo 'the program writes to the host stderr' >&2; : > \"$1\"";
    EXPECT_EXIT(
        {
            ::close(0);
            ::close(1);
            const int error = Platform::StartDetached("/bin/sh", {"-c", script, "sh", fifo}, "/");
            if (error != 0)
                std::_Exit(100 + error);
            ReadFifo(fifo);  // the program has written its lines
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "fd 0 closed\nfd 1 closed\nthe program writes to the host stderr\n");
}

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
#include <fstream>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "ChildProcessHelpers.h"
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

namespace
{
    // What a writer puts in a named pipe, read until it closes; "<timed out>" when nothing comes
    // within the limit (the program never got there).
    std::string ReadFifoWithin(const std::string& path, int limitMs = 30000)
    {
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return "cannot open " + path;
        std::string text;
        for (;;)
        {
            pollfd p{fd, POLLIN, 0};
            const int n = ::poll(&p, 1, limitMs);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
            {
                text = "<timed out>";
                break;
            }
            char buffer[256];
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (got <= 0)
                break;
            text.append(buffer, static_cast<std::size_t>(got));
        }
        ::close(fd);
        return text;
    }

    void WriteFifo(const std::string& path, const std::string& text)
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        const ssize_t written = ::write(fd, text.data(), text.size());
        (void)written;
        ::close(fd);
    }

    // Whether this process has a child left (a zombie among them) once its reaper is done, within
    // the limit.
    bool ChildrenLeft(int limitMs = 30000)
    {
        for (int waited = 0;; waited += 10)
        {
            siginfo_t info{};
            if (::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT | __WALL) != 0 && errno == ECHILD)
                return false;
            if (waited >= limitMs)
                return true;
            ::usleep(10000);
        }
    }

    // A program that says its parent (the keeper) on the first fifo, and "stopped" on the second
    // once SIGTERM reaches it (it waits for a sleep of its own, which the signal cuts short; the
    // trap kills that with SIGKILL, which a shell that has just forked it cannot yet catch).
    const char* const c_stoppableScript =
        "trap 'kill -9 $!; echo stopped > \"$2\"; exit 0' TERM; echo $PPID > \"$1\"; sleep 1000 & wait";

    // This process a child subreaper for the object's scope; as it was again afterwards (a test
    // repeated in the same process finds it as it was before).
    class SubreaperForScope
    {
    public:
        SubreaperForScope()
        {
            ::prctl(PR_GET_CHILD_SUBREAPER, &m_before, 0L, 0L, 0L);
            m_set = ::prctl(PR_SET_CHILD_SUBREAPER, 1L, 0L, 0L, 0L) == 0;
        }
        ~SubreaperForScope() { ::prctl(PR_SET_CHILD_SUBREAPER, static_cast<long>(m_before), 0L, 0L, 0L); }
        SubreaperForScope(const SubreaperForScope&) = delete;
        SubreaperForScope& operator=(const SubreaperForScope&) = delete;

        bool Set() const { return m_set; }

    private:
        int m_before = 0;
        bool m_set = false;
    };

    struct Fifos
    {
        QTemporaryDir dir;
        std::string first = dir.path().toStdString() + "/first";
        std::string second = dir.path().toStdString() + "/second";
        bool Ok() const { return ::mkfifo(first.c_str(), 0600) == 0 && ::mkfifo(second.c_str(), 0600) == 0; }
    };
}

// A host that is a child subreaper adopts every orphan below it: the program must be none, its
// parent is the keeper, a child of this process; nothing of the start or the end signals this
// process or leaves it a zombie.
TEST(DetachedProcessTest, TheProgramIsNeverTheCallersChildNorItsOrphanAndItsEndSignalsNobody)
{
    const SubreaperForScope subreaper;
    ASSERT_TRUE(subreaper.Set());
    Fifos fifos;
    ASSERT_TRUE(fifos.Ok());
    const TestSupport::SigChldBlocked blocked;

    // It says its parent only once the start has returned (a middle process would be gone then).
    ASSERT_EQ(0, Platform::StartDetached("/bin/sh", {"-c", "read go < \"$1\"; echo $PPID > \"$2\"", "sh", fifos.first,
                                                     fifos.second}, "/"));
    WriteFifo(fifos.first, "go\n");
    const std::string said = ReadFifoWithin(fifos.second);
    ASSERT_NE("<timed out>", said);
    const pid_t parent = static_cast<pid_t>(std::stol(said));

    EXPECT_NE(::getpid(), parent) << "the program is this process's child";
    const pid_t keeperParent = PlatformTest::ParentOf(parent);
    EXPECT_TRUE(keeperParent == ::getpid() || keeperParent == 0) << "the program's parent is not the keeper";
    EXPECT_FALSE(ChildrenLeft()) << "a child of this process was left unreaped";
    EXPECT_FALSE(TestSupport::TakePendingSigChld()) << "a SIGCHLD came for the start or the end";
}

// The keeper hands a stop on to the program, and stops it when the caller's process has ended; the
// program traps SIGTERM and says so.
TEST(DetachedProcessTest, AStopToTheKeeperAndTheCallersEndReachTheProgram)
{
    const std::string script = c_stoppableScript;
    for (const bool callerEnds : {false, true})
    {
        SCOPED_TRACE(callerEnds ? "the caller's process ends" : "SIGTERM to the keeper");
        Fifos fifos;
        ASSERT_TRUE(fifos.Ok());
        const std::vector<std::string> arguments{"-c", script, "sh", fifos.first, fifos.second};
        if (callerEnds)
        {
            // The caller: a child of this process that ends once the program is ready.
            std::fflush(nullptr);
            const pid_t caller = ::fork();
            if (caller == 0)
            {
                const int error = Platform::StartDetached("/bin/sh", arguments, "/");
                ReadFifoWithin(fifos.first);
                ::_exit(error);
            }
            ASSERT_GT(caller, 0);
            int status = 0;
            ASSERT_EQ(caller, ::waitpid(caller, &status, 0));
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
        else
        {
            ASSERT_EQ(0, Platform::StartDetached("/bin/sh", arguments, "/"));
            const std::string said = ReadFifoWithin(fifos.first);
            ASSERT_NE("<timed out>", said);
            const pid_t keeper = static_cast<pid_t>(std::stol(said));
            ASSERT_NE(::getpid(), keeper);
            ASSERT_EQ(::getpid(), PlatformTest::ParentOf(keeper)) << "the program's parent is not the keeper";
            // Our child until it is reaped, which waits for the program's end: its id is its own.
            ASSERT_EQ(0, ::kill(keeper, SIGTERM));
        }
        EXPECT_EQ("stopped\n", ReadFifoWithin(fifos.second));
    }
}

// The keeper is a copy of the caller: once its program runs it gives back the caller's memory, so
// the pages the caller writes afterwards are not copied for it. The caller dirties a large buffer
// before the start and writes it again afterwards; the keeper still hands a stop on.
TEST(DetachedProcessTest, TheKeeperHoldsNoCopyOfTheCallersMemory)
{
    PlatformTest::CallerMemory memory;
    Fifos fifos;
    ASSERT_TRUE(fifos.Ok());
    ASSERT_EQ(0, Platform::StartDetached("/bin/sh", {"-c", c_stoppableScript, "sh", fifos.first, fifos.second}, "/"));
    const std::string said = ReadFifoWithin(fifos.first);
    ASSERT_NE("<timed out>", said);
    const pid_t keeper = static_cast<pid_t>(std::stol(said));
    ASSERT_EQ(::getpid(), PlatformTest::ParentOf(keeper)) << "the program's parent is not the keeper";

    const long held = memory.KeeperKiBAfterWrite(keeper);
    EXPECT_LE(0, held);
    EXPECT_GT(PlatformTest::CallerMemory::c_keeperLimitKiB, held) << "the keeper holds " << held << " KiB of its own";
    RecordProperty("keeperOwnKiB", static_cast<int>(held));

    // Our child until it is reaped, which waits for the program's end: its id is its own.
    ASSERT_EQ(0, ::kill(keeper, SIGTERM));
    EXPECT_EQ("stopped\n", ReadFifoWithin(fifos.second));
}

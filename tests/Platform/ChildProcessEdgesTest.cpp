// The edges of a program's start and wait: a start that cannot open what it needs reports the
// system's error as it is; the start's wait keeps one deadline however often a signal interrupts
// it; a wait for the end holds no lock, so another thread's signal to the program ends it; a
// keeper that cannot watch the caller, or whose watch fails, says so and still ends with its
// program (the system call made to fail by a seccomp filter in a child process).
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include <cstddef>

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "Platform/DetachedProcess.h"
#include "Platform/PosixImpl/ChildProcess.h"
#include "Platform/PosixImpl/PidFd.h"

namespace
{
    using PosixImpl::ChildProcess;

    // Every descriptor number below a low limit taken: the start's first open (the null device
    // as a stream) fails with EMFILE, which is what it reports. The exit code is the error.
    int StartWithNoDescriptorLeft()
    {
        const rlimit low{64, 64};
        if (::setrlimit(RLIMIT_NOFILE, &low) != 0)
            return 100;
        while (::open("/dev/null", O_RDONLY | O_CLOEXEC) >= 0)
        {
        }
        if (errno != EMFILE)
            return 101;
        PosixImpl::ChildStreams streams;
        streams.fds[0] = PosixImpl::ChildStreams::c_null;
        int error = 0;
        const std::unique_ptr<ChildProcess> child = ChildProcess::Spawn("/bin/true", {}, nullptr, error, streams);
        return child == nullptr ? error : 102;
    }

    // From now on, in this process and the processes it makes, the system call fails with 'error'.
    bool FailSystemCall(long number, int error)
    {
        sock_filter filter[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<__u32>(number), 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<__u32>(error) & SECCOMP_RET_DATA)),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        const sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
        return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
               ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program, 0, 0) == 0;
    }

    // A detached start whose keeper cannot have a pidfd of the caller: the program runs, the
    // caller is told why it is not watched (the exit code), the keeper says so on its stderr.
    int StartDetachedUnwatched()
    {
        if (!FailSystemCall(SYS_pidfd_open, ENOSYS))
            return 100;
        int unwatched = 0;
        const int error = Platform::StartDetached("/bin/true", {}, "/", &unwatched);
        return error == 0 ? unwatched : 101;
    }

    // A keeper whose watch fails ends with its program all the same (0: it did, and ran).
    int KeepWithFailingWatch()
    {
        if (!FailSystemCall(SYS_ppoll, ENOMEM))
            return 100;
        int error = 0;
        const std::unique_ptr<ChildProcess> child = ChildProcess::Spawn("/bin/true", {}, nullptr, error);
        if (child == nullptr)
            return 101;
        // A keeper that kept trying would never end: the limit only bounds that failure.
        return child->WaitEnded(60000) ? 0 : 102;
    }

    extern "C" void Interrupted(int) {}

    // SIGUSR1 interrupts a blocking call instead of restarting it while installed.
    class InterruptingSignal
    {
    public:
        InterruptingSignal()
        {
            struct sigaction action{};
            action.sa_handler = &Interrupted;
            sigemptyset(&action.sa_mask);
            ::sigaction(SIGUSR1, &action, &m_previous);
        }
        ~InterruptingSignal() { ::sigaction(SIGUSR1, &m_previous, nullptr); }
        InterruptingSignal(const InterruptingSignal&) = delete;
        InterruptingSignal& operator=(const InterruptingSignal&) = delete;

    private:
        struct sigaction m_previous{};
    };

    // Whether the thread is in a poll() or ppoll() call now.
    bool InPoll(pid_t tid)
    {
        char path[64];
        std::snprintf(path, sizeof path, "/proc/self/task/%d/syscall", static_cast<int>(tid));
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        char text[32] = {};
        const ssize_t n = ::read(fd, text, sizeof text - 1);
        ::close(fd);
        if (n <= 0)
            return false;
        const long number = std::strtol(text, nullptr, 10);
#ifdef SYS_poll
        if (number == SYS_poll)
            return true;
#endif
        return number == SYS_ppoll;
    }
}

TEST(ChildProcessEdgesDeathTest, AStartWithNoDescriptorLeftReportsEmfile)
{
    EXPECT_EXIT(::_exit(StartWithNoDescriptorLeft()), ::testing::ExitedWithCode(EMFILE), "");
}

TEST(ChildProcessEdgesDeathTest, AKeeperThatCannotWatchTheCallerSaysSoAndTheCallerIsTold)
{
    EXPECT_EXIT(::_exit(StartDetachedUnwatched()), ::testing::ExitedWithCode(ENOSYS),
                "keeper: cannot watch the starting process[^\n]*\\(error 38\\)");
}

TEST(ChildProcessEdgesDeathTest, AKeeperWhoseWatchFailsSaysSoAndEndsWithItsProgram)
{
    EXPECT_EXIT(::_exit(KeepWithFailingWatch()), ::testing::ExitedWithCode(0),
                "keeper: stopped watching[^\n]*\\(error 12\\)");
}

// The limit of a poll that signals keep interrupting is one deadline: the poll ends once it has
// passed, though the signals come faster than the limit. (A limit restarted after each signal
// would never pass: the signaller gives up only after many times the limit.)
TEST(PollWithinTest, SignalsThatKeepInterruptingDoNotRestartTheLimit)
{
    const InterruptingSignal installed;
    int fds[2] = {-1, -1};
    ASSERT_EQ(0, ::pipe2(fds, O_CLOEXEC));
    constexpr int c_limitMs = 100;
    std::atomic<bool> ended{false};
    std::promise<pthread_t> pollerReady;
    std::future<pthread_t> poller = pollerReady.get_future();
    std::promise<int> result;
    std::thread polling([&]() {
        pollerReady.set_value(::pthread_self());
        pollfd p{fds[0], POLLIN, 0};
        result.set_value(PosixImpl::PollWithin(&p, 1, c_limitMs));
        ended = true;
    });
    const pthread_t target = poller.get();
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(50 * c_limitMs);
    long sent = 0;
    while (!ended && std::chrono::steady_clock::now() < giveUp)
    {
        ::pthread_kill(target, SIGUSR1);
        ++sent;
        std::this_thread::yield();
    }
    const bool endedInTime = ended;
    polling.join();
    EXPECT_TRUE(endedInTime) << sent << " signals";
    EXPECT_EQ(0, result.get_future().get());
    ::close(fds[0]);
    ::close(fds[1]);
}

// While one thread waits for the program's end without a limit, another thread's signal reaches
// the program (the wait holds no lock), and the wait then ends.
TEST(ChildProcessEdgesTest, ASignalFromAnotherThreadEndsAWaitWithoutLimit)
{
    int error = 0;
    const std::unique_ptr<ChildProcess> child = ChildProcess::Spawn("/bin/sleep", {"30"}, nullptr, error);
    ASSERT_NE(nullptr, child) << error;
    std::promise<pid_t> waiterId;
    std::future<pid_t> waiter = waiterId.get_future();
    std::future<bool> waited = std::async(std::launch::async, [&]() {
        waiterId.set_value(static_cast<pid_t>(::syscall(SYS_gettid)));
        return child->WaitEnded(-1);
    });
    const pid_t tid = waiter.get();
    while (!InPoll(tid))
        std::this_thread::yield();
    EXPECT_TRUE(child->Signal(SIGTERM));  // a wait that held the lock would hold this up
    EXPECT_TRUE(waited.get());
    EXPECT_FALSE(child->IsRunning());
}

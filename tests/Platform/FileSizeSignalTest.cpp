// Writes past the file-size limit with SIGXFSZ at its default action, in a child process each
// (the limit and the signal's disposition are the process's): inside the scope the write fails
// with EFBIG, the process lives, no SIGXFSZ is left pending and the thread's mask is as it was; a
// SIGXFSZ the thread had pending and blocked before the scope stays for its owner.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QTemporaryDir>

#include "Platform/FileSizeSignal.h"

namespace
{
    constexpr rlim_t c_limit = 1024;

    // Codes of the child's end: 0 when everything held.
    enum Failure { c_ok = 0, c_setUp = 10, c_wrote, c_notEfbig, c_pending, c_maskChanged, c_pendingLost };

    bool Blocked()
    {
        sigset_t mask;
        pthread_sigmask(SIG_BLOCK, nullptr, &mask);
        return sigismember(&mask, SIGXFSZ) == 1;
    }

    bool Pending()
    {
        sigset_t pending;
        sigpending(&pending);
        return sigismember(&pending, SIGXFSZ) == 1;
    }

    // The child: SIGXFSZ at its default, a limit of 1 KiB, 4 KiB written in one go.
    int WritePastTheLimit(const std::string& folder, bool blockedBefore, bool pendingBefore)
    {
        std::signal(SIGXFSZ, SIG_DFL);
        const rlimit limit{c_limit, c_limit};
        const int fd = ::open((folder + "/f").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 || ::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return c_setUp;
        if (blockedBefore)
        {
            sigset_t set;
            sigemptyset(&set);
            sigaddset(&set, SIGXFSZ);
            pthread_sigmask(SIG_BLOCK, &set, nullptr);
        }
        if (pendingBefore)
            pthread_kill(pthread_self(), SIGXFSZ);

        const std::string bytes(4096, 'x');
        errno = 0;
        if (Platform::WriteFileEvery(fd, bytes.data(), bytes.size()))
            return c_wrote;
        if (errno != EFBIG)
            return c_notEfbig;
        if (Pending() != pendingBefore)
            return pendingBefore ? c_pendingLost : c_pending;
        if (Blocked() != blockedBefore)
            return c_maskChanged;
        // A scope of the writer's own over a write that fails again, told so, leaves nothing either.
        {
            Platform::FileSizeSignalHeld held;
            if (::write(fd, bytes.data(), 1) >= 0 || errno != EFBIG)
                return c_notEfbig;
            held.WriteFailed();
        }
        if (Pending() != pendingBefore)
            return pendingBefore ? c_pendingLost : c_pending;
        return c_ok;
    }

    struct Case
    {
        const char* name;
        bool blockedBefore;
        bool pendingBefore;
    };
    const Case c_cases[] = {
        {"OpenOnTheThread", false, false},
        {"BlockedByTheThread", true, false},
        {"BlockedAndPendingBefore", true, true},
    };

    class FileSizeSignalDeathTest : public ::testing::TestWithParam<Case>
    {
    };
}

TEST_P(FileSizeSignalDeathTest, AWritePastTheLimitFailsWithEfbigAndLeavesNoSignal)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string folder = dir.path().toStdString();
    const Case& c = GetParam();
    EXPECT_EXIT(std::_Exit(WritePastTheLimit(folder, c.blockedBefore, c.pendingBefore)),
                ::testing::ExitedWithCode(c_ok), "");
}

INSTANTIATE_TEST_SUITE_P(Masks, FileSizeSignalDeathTest, ::testing::ValuesIn(c_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Without a limit the scope changes nothing: the bytes are written and the mask is as before.
TEST(FileSizeSignalTest, WithoutALimitTheBytesAreWrittenAndTheMaskKept)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const int fd = ::open((dir.path().toStdString() + "/f").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const bool blocked = Blocked();
    const std::string bytes(5000, 'y');
    EXPECT_TRUE(Platform::WriteFileEvery(fd, bytes.data(), bytes.size()));
    EXPECT_EQ(::lseek(fd, 0, SEEK_END), 5000);
    EXPECT_EQ(Blocked(), blocked);
    ::close(fd);
}

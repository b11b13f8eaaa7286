// What a program started through CleanQProcess gets of this process: started while the calling
// thread blocks the host's masks, with a descriptor open that is not close-on-exec and a signal
// this process ignores, it must see none of them.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include "Platform/CleanQProcess.h"
#include "Platform/HostSignals.h"

namespace
{
    struct Ended
    {
        int code = -1;
        std::string out;
    };

    Ended RunClean(const QString& program, const QStringList& arguments)
    {
        Platform::CleanQProcess process;
        process.start(program, arguments);
        if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit)
            return {};
        return {process.exitCode(), process.readAllStandardOutput().toStdString()};
    }

    // The calling thread blocks the host's masks as a thread of the module does, all but SIGCHLD:
    // QProcess learns of its child's end from it, and its handler must run on this thread.
    class HostSignalsBlockedHere
    {
    public:
        HostSignalsBlockedHere()
        {
            sigset_t set = Platform::HostSignals();
            sigdelset(&set, SIGCHLD);
            pthread_sigmask(SIG_BLOCK, &set, &m_previous);
        }
        ~HostSignalsBlockedHere() { pthread_sigmask(SIG_SETMASK, &m_previous, nullptr); }

    private:
        sigset_t m_previous;
    };
}

TEST(CleanQProcessTest, TheProgramGetsNoDescriptorNoBlockedAndNoIgnoredSignalOfThisProcess)
{
    const int fd = ::open("/dev/null", O_RDONLY);  // inheritable
    ASSERT_GE(fd, 3);
    struct sigaction ignore = {}, previous = {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(0, sigaction(SIGUSR2, &ignore, &previous));
    Ended descriptor, masks;
    {
        const HostSignalsBlockedHere blocked;
        // Programs that leave their descriptors and signal masks as they found them.
        descriptor = RunClean("/usr/bin/test", {"-e", QString("/proc/self/fd/%1").arg(fd)});
        masks = RunClean("/bin/grep", {"-E", "^Sig(Blk|Ign):", "/proc/self/status"});
    }
    sigaction(SIGUSR2, &previous, nullptr);
    ::close(fd);

    EXPECT_EQ(1, descriptor.code) << "the descriptor is open in the program";
    EXPECT_EQ(0, masks.code);
    EXPECT_EQ("SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n", masks.out);
}

TEST(CleanQProcessTest, AProgramThatCannotStartIsReportedSo)
{
    Platform::CleanQProcess process;
    process.start("/nonexistent/program", QStringList{});
    EXPECT_FALSE(process.waitForStarted(30000));
    EXPECT_EQ(QProcess::FailedToStart, process.error());
}

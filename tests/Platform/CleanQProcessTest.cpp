// What a program started through CleanQProcess gets of this process: started from a thread that
// blocks the host's signals, with a descriptor open that is not close-on-exec and a signal this
// process ignores, it must see none of them.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include "Platform/CleanQProcess.h"
#include "Platform/HostSignals.h"

namespace
{
    // The shell reports its own descriptor 'fd' and its signal masks.
    QStringList Report(int fd)
    {
        const std::string script = "if [ -e /proc/$$/fd/" + std::to_string(fd) +
                                   " ]; then echo fd:open; else echo fd:closed; fi;"
                                   " grep -E '^Sig(Blk|Ign):' /proc/$$/status";
        return {"-c", QString::fromStdString(script)};
    }

    // Runs the report on a new thread created the way the module creates its threads.
    std::string RunOnModuleThread(int fd)
    {
        std::string out;
        std::thread thread;
        {
            const Platform::HostSignalsBlocked blocked;
            thread = std::thread([&out, fd] {
                Platform::CleanQProcess process;
                process.start("/bin/sh", Report(fd));
                if (!process.waitForFinished(30000))
                    return;
                out = process.readAllStandardOutput().toStdString();
            });
        }
        thread.join();
        return out;
    }
}

TEST(CleanQProcessTest, TheProgramGetsNoDescriptorNoBlockedAndNoIgnoredSignalOfThisProcess)
{
    const int fd = ::open("/dev/null", O_RDONLY);  // inheritable
    ASSERT_GE(fd, 3);
    struct sigaction ignore = {}, previous = {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(0, sigaction(SIGUSR2, &ignore, &previous));

    const std::string out = RunOnModuleThread(fd);

    sigaction(SIGUSR2, &previous, nullptr);
    ::close(fd);
    EXPECT_EQ("fd:closed\nSigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n", out);
}

TEST(CleanQProcessTest, AProgramThatCannotStartIsReportedSo)
{
    Platform::CleanQProcess process;
    process.start("/nonexistent/program", QStringList{});
    EXPECT_FALSE(process.waitForStarted(30000));
    EXPECT_EQ(QProcess::FailedToStart, process.error());
}

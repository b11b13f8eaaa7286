// What a program started through ProgramRun gets of this process, and how its run is followed:
// started while the calling thread blocks the host's signals (SIGCHLD among them, as a thread of
// the module does), with a descriptor open that is not close-on-exec and a signal this process
// ignores, it must see none of them; its output and its end come back with SIGCHLD blocked, and
// this process's signal dispositions stay as they were.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>

#include "Platform/HostSignals.h"
#include "TestSupport/SigChldBlocked.h"
#include "Platform/ProgramRun.h"

namespace
{
    using Platform::ProgramRun;

    // The whole output of a program that ends by itself; "not started" or "not ended" otherwise.
    std::string RunToEnd(const std::string& path, const std::vector<std::string>& arguments)
    {
        int error = 0;
        const std::unique_ptr<ProgramRun> run = ProgramRun::Start(path, arguments, ProgramRun::Streams::OutputCaptured, error);
        if (!run)
            return "not started";
        return run->WaitFinished(-1) ? run->Output() : "not ended";
    }

    std::string WriteScript(const QTemporaryDir& dir, const char* name, const char* body, bool executable)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write(body);
        file.close();
        if (executable)
            file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path.toStdString();
    }

    // Runs the programs with SIGCHLD blocked, and tells what came back on the standard error.
    [[noreturn]] void RunWithSigChldBlocked(const std::string& refused)
    {
        const TestSupport::SigChldBlocked blocked;
        const std::string said = RunToEnd("/bin/echo", {"said"});
        const std::string notStarted = RunToEnd(refused, {});
        std::fprintf(stderr, "%s%s\nSIGPIPE %s\nSIGCHLD %s\n", said.c_str(), notStarted.c_str(),
                     blocked.PipeAsBefore() ? "as before" : "changed", blocked.ChldAsBefore() ? "as before" : "changed");
        std::_Exit(0);
    }
}

TEST(ProgramRunTest, TheProgramGetsNoDescriptorNoBlockedAndNoIgnoredSignalOfThisProcess)
{
    const int opened = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(opened, 0);
    const int fd = ::fcntl(opened, F_DUPFD, 100);  // inheritable, and above what a program opens itself
    ::close(opened);
    ASSERT_GE(fd, 100);
    struct sigaction ignore = {}, previous = {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(0, sigaction(SIGUSR2, &ignore, &previous));
    std::string descriptor, masks, streams;
    {
        const Platform::HostSignalsBlocked blocked;
        // Programs that leave their descriptors and signal masks as they found them.
        descriptor = RunToEnd("/usr/bin/readlink", {"/proc/self/fd/" + std::to_string(fd)});
        masks = RunToEnd("/bin/grep", {"-E", "^Sig(Blk|Ign):", "/proc/self/status"});
        streams = RunToEnd("/usr/bin/readlink", {"/proc/self/fd/0", "/proc/self/fd/2"});
    }
    sigaction(SIGUSR2, &previous, nullptr);
    ::close(fd);

    EXPECT_EQ("", descriptor) << "the descriptor is open in the program";
    EXPECT_EQ("SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n", masks);
    EXPECT_EQ("/dev/null\n/dev/null\n", streams) << "its input and error streams";
}

TEST(ProgramRunTest, AProgramThatCannotStartIsReportedAtOnce)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const struct
    {
        std::string path;
        int error;
    } cases[] = {
        {"/nonexistent/program", ENOENT},
        {WriteScript(dir, "not-executable", "#!/bin/sh\necho ran\n", false), EACCES},
    };
    for (const auto& c : cases)
    {
        for (const ProgramRun::Streams streams : {ProgramRun::Streams::OutputCaptured, ProgramRun::Streams::Inherited})
        {
            int error = 0;
            EXPECT_EQ(nullptr, ProgramRun::Start(c.path, {}, streams, error)) << c.path;
            EXPECT_EQ(c.error, error) << c.path;
        }
    }
}

// The output is read while the program runs (more than a pipe holds), and what it wrote before
// its end comes back even when a child of its own keeps the output open.
TEST(ProgramRunTest, TheOutputComesBackWhenTheProgramEnds)
{
    EXPECT_EQ(std::string(1 << 20, '\0'), RunToEnd("/usr/bin/head", {"-c", std::to_string(1 << 20), "/dev/zero"}));

    const Platform::HostSignalsBlocked blocked;
    const std::string said = RunToEnd("/bin/sh", {"-c", "/bin/sleep 1000 & echo $!; echo done"});
    const std::size_t newline = said.find('\n');
    ASSERT_NE(std::string::npos, newline) << said;
    const pid_t left = static_cast<pid_t>(std::atoi(said.substr(0, newline).c_str()));
    ASSERT_GT(left, 0) << said;
    ::kill(left, SIGKILL);
    EXPECT_EQ("done\n", said.substr(newline + 1));
}

// A program that does not end within the limit: not finished; killed, it ends.
TEST(ProgramRunTest, AProgramThatRunsOnIsNotFinishedUntilItIsKilled)
{
    const Platform::HostSignalsBlocked blocked;
    int error = 0;
    const std::unique_ptr<ProgramRun> run =
        ProgramRun::Start("/bin/sleep", {"1000"}, ProgramRun::Streams::OutputCaptured, error);
    ASSERT_NE(nullptr, run) << error;
    EXPECT_FALSE(run->WaitFinished(0));
    run->Kill();
    EXPECT_TRUE(run->WaitFinished(-1));
    EXPECT_EQ("", run->Output());
}

// In a fresh process, whose every thread blocks SIGCHLD (a host that takes its signals with
// sigwait or a signalfd): the runs need no signal, and the process's signal dispositions are the
// same after them.
TEST(ProgramRunDeathTest, RunsNeedNoSignalAndLeaveTheDispositionsAsTheyWere)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string refused = WriteScript(dir, "refused", "#!/bin/sh\necho ran\n", false);
    EXPECT_EXIT(RunWithSigChldBlocked(refused),
                ::testing::ExitedWithCode(0), "said\nnot started\nSIGPIPE as before\nSIGCHLD as before\n");
}

// The plug-in in a host under a file-size limit (RLIMIT_FSIZE) with SIGXFSZ at its default action,
// which a host gets unless it changes it: a write past the limit raises SIGXFSZ on the writing
// thread, and its default action ends the process. The plug-in's writes (its log's files, on its
// own threads and on the host's) hold the signal off, so the write fails as on a full disk and the
// log stops: the host ends with status 0 and no crash report, and the console log (on) says the
// file log stopped wherever the limit cut a log file short.
//
// Not in the ThreadSanitizer build: its runtime writes half a MiB as a program starts, so under
// such a limit with SIGXFSZ at its default no program of that build lives to run.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include <QFileInfo>

#include "VMware/Module/EmulatorRun.h"

using namespace ModuleTest;

#if !defined(__SANITIZE_THREAD__)
namespace FileSizeLimitRows  // named: the unity batches share file scope
{
    using Args = std::vector<std::string>;

    const char* const c_limitUnloadRecord = "[R.DriverCore] | [LogInfo] |dtor";
    const char* const c_limitStopped = "File log stopped: ";
    const char* const c_recursive = "[BvLog recursive call]";
    constexpr std::size_t c_limitsAtOnce = 5;
    constexpr std::size_t c_kib = 1024;
    const std::size_t c_limitsKib[] = {1, 2, 3, 4, 6, 8, 10, 12, 14, 16, 18, 20};

    const Args c_scenario{"entry:VirtualChannelEntryEx", "connect", "disconnect"};

    class FileSizeLimitTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            std::signal(SIGXFSZ, SIG_DFL);  // inherited by the host: what a host gets by default
            ASSERT_TRUE(m_folder.Ready());
            ASSERT_TRUE(m_folder.Write("config.ini", "LogToCout=1\n"));
            ASSERT_TRUE(m_folder.Write("debug.mode", ""));
        }

        Args Host(std::size_t limit) const
        {
            Args args{"--fsize=" + std::to_string(limit), BV_HOST_EMULATOR, "--module", m_folder.Module(),
                      "--no-report"};
            args.insert(args.end(), c_scenario.begin(), c_scenario.end());
            return args;
        }

        ModuleFolder m_folder{PlainModule()};
    };

    std::size_t FileSize(const RunFolders& folders, const std::string& file)
    {
        const auto slash = file.find('/');
        return static_cast<std::size_t>(
            QFileInfo(QString::fromStdString(folders.Path(file.substr(0, slash), file.substr(slash + 1)))).size());
    }

TEST_F(FileSizeLimitTest, TheHostLivesAndTheConsoleSaysTheFileLogStopped)
{
    for (std::size_t first = 0; first < std::size(c_limitsKib); first += c_limitsAtOnce)
    {
        struct Run
        {
            std::size_t limit;
            std::unique_ptr<RunFolders> folders;
            std::unique_ptr<RunningProgram> program;
        };
        std::vector<Run> runs;
        for (std::size_t i = first; i < std::min(std::size(c_limitsKib), first + c_limitsAtOnce); ++i)
        {
            Run run{c_limitsKib[i] * c_kib, std::make_unique<RunFolders>(), nullptr};
            ASSERT_TRUE(run.folders->Ready());
            run.program = std::make_unique<RunningProgram>("prlimit", Host(run.limit), std::map<std::string, std::string>(),
                                                           "", run.folders.get());
            runs.push_back(std::move(run));
        }
        for (Run& r : runs)
        {
            const EmulatorRun run = r.program->Finish();
            SCOPED_TRACE("file-size limit " + std::to_string(r.limit) + " bytes");
            EXPECT_EQ(0, run.status) << run.out.substr(run.out.size() - std::min<std::size_t>(run.out.size(), 3000))
                                     << run.err;
            bool cut = false;
            for (const std::string& file : run.files)
            {
                EXPECT_EQ(std::string::npos, file.find("/CrashReports/")) << file;
                cut = cut || FileSize(*r.folders, file) >= r.limit;
            }
            // A log file at the limit was cut short: the console says its output stopped, in a record
            // of the log's own (not one logged from inside the write that failed).
            if (cut)
            {
                const std::size_t at = run.out.find(c_limitStopped);
                ASSERT_NE(std::string::npos, at) << run.out;
                const std::string line = run.out.substr(at, run.out.find('\n', at) - at);
                EXPECT_EQ(std::string::npos, line.find(c_recursive)) << line;
            }
            else
                EXPECT_NE(std::string::npos, run.log.find(c_limitUnloadRecord)) << run.log;
        }
    }
}
}  // namespace FileSizeLimitRows
#endif

// The plug-in in a host whose disk fills up: each case runs the host emulator with the module (in a
// folder of its own with the stand-in media module, its log plain in debug mode or scrambled, and
// copied to the console) and a limit on what the process may write, placed at many points of the
// bytes a run without a limit writes: across the start, the relay and the unload. The limit is a
// file-size limit (SIGXFSZ ignored, as a host may) or, where this process may mount one, the data
// folder on a small tmpfs (else a file-size limit of that size). Whatever write fails, the host's
// status is 0, no crash report is written, and the log says what happened where it still can: the
// log file holds the whole run, or the console says the file log stopped.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <sched.h>
#include <sys/mount.h>

#include <QFileInfo>

#include "VMware/Module/EmulatorRun.h"
#include "VMware/Module/RelayFolderTest.h"

using namespace ModuleTest;

namespace
{
    using Args = std::vector<std::string>;

    const char* const c_lastUnloadRecord = "[R.DriverCore] | [LogInfo] |dtor";
    const char* const c_stopped = "File log stopped: ";
    constexpr std::size_t c_atOnce = 5;

    struct Scenario
    {
        const char* name;
        bool plainLog;
        Args args;
    };

    const Args c_startAndUnload{"entry:VirtualChannelEntryEx", "connect", "sleep-ms:300", "disconnect"};
    const Args c_relay{"--peer", "--peer-timeout", "60", "entry:VirtualChannelEntryEx", "connect",
                       "peer-wait-session:up", "peer-wait-module", "peer-blast:200000", "disconnect"};

    const Scenario c_scenarios[] = {
        {"StartAndUnload_PlainLog", true, c_startAndUnload},
        {"StartAndUnload_ScrambledLog", false, c_startAndUnload},
        {"Relay_PlainLog", true, c_relay},
        {"Relay_ScrambledLog", false, c_relay},
    };

    void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

    // A data folder on a tmpfs of its own, in this thread's mount namespace (made private at the
    // first use, so nothing shows outside this process); false where this process may not.
    bool PrivateMounts()
    {
        static const bool ok = ::unshare(CLONE_NEWNS) == 0 &&
                               ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        return ok;
    }

    // A ThreadSanitizer runtime writes half a MiB as it starts: under a smaller file-size limit the
    // media module, which its launcher starts with every signal's default action, dies of SIGXFSZ
    // before it runs. Such a build fills the disk with a tmpfs of that size instead.
#if defined(__SANITIZE_THREAD__)
    constexpr bool c_fileLimitsKillPrograms = true;
#else
    constexpr bool c_fileLimitsKillPrograms = false;
#endif
    constexpr std::size_t c_page = 4096;

    struct Limit
    {
        std::size_t bytes;
        bool fullDisk;  // the data folder on a tmpfs of that size, where one can be mounted
    };

    using Env = std::map<std::string, std::string>;

    class LimitedRun
    {
    public:
        LimitedRun(const ModuleFolder& module, const Args& args, const Limit& limit) : m_limit(limit)
        {
            const std::string data = m_folders.Path("data");
            const std::string size = "size=" + std::to_string(std::max(limit.bytes, c_page));  // 0: no limit
            m_mounted = (limit.fullDisk || c_fileLimitsKillPrograms) && PrivateMounts() &&
                        ::mount("tmpfs", data.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, size.c_str()) == 0;
            Args host{"--module", module.Module(), "--no-report"};
            host.insert(host.end(), args.begin(), args.end());
            if (m_mounted)
            {
                m_program = std::make_unique<RunningProgram>(BV_HOST_EMULATOR, host, Env(), "", &m_folders);
                return;
            }
            host.insert(host.begin(), {"--fsize=" + std::to_string(limit.bytes), BV_HOST_EMULATOR});
            m_program = std::make_unique<RunningProgram>("prlimit", host, Env(), "", &m_folders);
        }

        ~LimitedRun()
        {
            m_program.reset();
            if (m_mounted)
                ::umount2(m_folders.Path("data").c_str(), MNT_DETACH);
        }

        EmulatorRun Finish() { return m_program->Finish(); }
        std::string Where() const
        {
            return (m_mounted ? "tmpfs of " : "file-size limit ") +
                   std::to_string(m_mounted ? std::max(m_limit.bytes, c_page) : m_limit.bytes) + " bytes";
        }

    private:
        const Limit m_limit;
        RunFolders m_folders;
        bool m_mounted = false;
        std::unique_ptr<RunningProgram> m_program;
    };

    // The largest file a run left: what its limit acts on first.
    std::size_t LargestFile(const EmulatorRun& run, const RunFolders& folders)
    {
        std::size_t largest = 0;
        for (const std::string& file : run.files)
        {
            const auto slash = file.find('/');
            const QFileInfo info(QString::fromStdString(folders.Path(file.substr(0, slash), file.substr(slash + 1))));
            largest = std::max(largest, static_cast<std::size_t>(info.size()));
        }
        return largest;
    }

    class FullDiskTest : public ::testing::TestWithParam<Scenario>
    {
    protected:
        void SetUp() override
        {
            std::signal(SIGXFSZ, SIG_IGN);  // inherited by the host: a write past the limit fails
            m_folder = std::make_unique<ModuleFolder>(PlainModule());
            ASSERT_TRUE(m_folder->Ready());
            ASSERT_TRUE(m_folder->Add(MediaModule()));
            ASSERT_TRUE(m_folder->Write("config.ini", "LogToCout=1\n"));
            if (GetParam().plainLog)
            {
                ASSERT_TRUE(m_folder->Write("debug.mode", ""));
            }
        }

        std::unique_ptr<ModuleFolder> m_folder;
    };

    TEST_P(FullDiskTest, TheHostLivesAndTheLogSaysWhatHappened)
    {
        const Scenario& s = GetParam();

        // What a run without a limit writes.
        const RunFolders free;
        ASSERT_TRUE(free.Ready());
        Args unlimited{"--module", m_folder->Module(), "--no-report"};
        unlimited.insert(unlimited.end(), s.args.begin(), s.args.end());
        const EmulatorRun reference = RunProgram(BV_HOST_EMULATOR, unlimited, {}, &free);
        ASSERT_EQ(0, reference.status) << reference.out << reference.err;
        ASSERT_NE(std::string::npos, reference.log.find(c_lastUnloadRecord)) << reference.log;
        const std::size_t size = LargestFile(reference, free);
        ASSERT_GT(size, 2000u);

        // Nothing at all, the start, the relay, the unload's last records (a run's size varies by
        // some bytes), and a full tmpfs of one to three pages.
        std::vector<Limit> limits;
        for (std::size_t bytes : {std::size_t(0), size / 3, 2 * size / 3, size - 600, size - 300, size - 150, size - 40})
            limits.push_back({bytes, false});
        for (std::size_t pages : {1, 2, 3})
            limits.push_back({pages * c_page, true});

        for (std::size_t first = 0; first < limits.size(); first += c_atOnce)
        {
            std::vector<std::unique_ptr<LimitedRun>> runs;
            for (std::size_t i = first; i < std::min(limits.size(), first + c_atOnce); ++i)
                runs.push_back(std::make_unique<LimitedRun>(*m_folder, s.args, limits[i]));
            for (const auto& r : runs)
            {
                const EmulatorRun run = r->Finish();
                SCOPED_TRACE(r->Where());
                EXPECT_EQ(0, run.status) << run.out.substr(run.out.size() - std::min<std::size_t>(run.out.size(), 3000))
                                         << run.err;
                for (const std::string& file : run.files)
                    EXPECT_EQ(std::string::npos, file.find("/CrashReports/")) << file;
                const bool whole = run.log.find(c_lastUnloadRecord) != std::string::npos;
                const bool stopSaid = run.out.find(c_stopped) != std::string::npos;
                EXPECT_TRUE(whole || stopSaid) << run.err;
            }
        }
    }

    INSTANTIATE_TEST_SUITE_P(Sweep, FullDiskTest, ::testing::ValuesIn(c_scenarios),
                             [](const auto& info) { return std::string(info.param.name); });
}

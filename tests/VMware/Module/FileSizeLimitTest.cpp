// The plug-in in a host under a file-size limit (RLIMIT_FSIZE) with SIGXFSZ at its default action,
// which a host gets unless it changes it: a write past the limit raises SIGXFSZ on the writing
// thread, and its default action ends the process. The plug-in's writes (its log's files, on its
// own threads and on the host's) hold the signal off, so the write fails as on a full disk and the
// log stops: the host ends with status 0 and no crash report, and the console log (on) says the
// file log stopped wherever the limit cut a log file short.
//
// Then every entry mode that writes a file or its standard output, run by the launcher, and the
// host emulator's own output, under a limit of a few KiB with SIGXFSZ at its default where they
// start: the write past the limit fails with a line naming what failed, the documented status,
// no signal, the old file byte for byte and nothing left beside it.
//
// Not in the ThreadSanitizer build: its runtime writes half a MiB as a program starts, so under
// such a limit with SIGXFSZ at its default no program of that build lives to run.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include "VMware/Module/EmulatorRun.h"
#include "VMware/Module/LauncherFixture.h"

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

namespace WriterSizeRows
{
    constexpr std::size_t c_limit = 4096;
    const char* const c_storage = "C:\\Tmp\\InstStorage.txt";  // the storage self-test's file, in the current folder
    const char* const c_output = "out.txt";

    // The files of a row, in its own folder.
    struct RowFiles
    {
        std::string log;    // the scrambled log in "logs"
        std::string name;   // its file name
        std::string plain;  // its result
        std::string output; // the standard output's file
    };

    struct Row
    {
        const char* name;
        std::vector<std::string> args;  // the launcher's after "/entry"; "<log>", "<logs>" stand for the row's
        bool outputFull;                 // the standard output: a file at the limit (else a pipe, and the row's file past it)
        int status;
        std::string (*line)(const RowFiles&);  // on the standard output (file rows) or error stream
    };

    std::string CutOutput(const RowFiles& f)
    {
        return "entry_launcher: can't write the standard output (" + f.output + "): File too large\n";
    }

    const Row c_rows[] = {
        {"LogDecr", {"LogDecr", "<log>"}, false, 1,
         [](const RowFiles& f) {
             return "Error: Error write block: " + f.plain + ": File too large (file " + f.log + ")\n";
         }},
        {"LogDecrPath", {"LogDecrPath", "<logs>"}, false, 1,
         [](const RowFiles& f) {
             return "Error: Error write block: " + f.plain + ": File too large (file " + f.name + ")\nDone: none; not done: " +
                    f.name + "\n";
         }},
        {"MapCryptoStorage", {"MapCryptoStorage"}, false, 1,
         [](const RowFiles&) { return std::string("MapCryptoStorage: ") + c_storage + " - can`t write\n"; }},
        {"EntryHelpOutput", {"entry_help"}, true, 1, &CutOutput},
        {"LogDecrOutput", {"LogDecr", "<log>"}, true, 1, &CutOutput},
        {"LogDecrPathOutput", {"LogDecrPath", "<logs>"}, true, 1, &CutOutput},
        {"BadArgumentsOutput", {"LogDecr"}, true, c_unknownMode, &CutOutput},
    };

    class WriterSizeTest : public LauncherFixture
    {
    protected:
        void SetUp() override
        {
            std::signal(SIGXFSZ, SIG_DFL);  // inherited by what the rows start
            LauncherFixture::SetUp();
        }

        // What the row's folder holds before the run: the launcher, debug mode, its own temporary
        // and data folders, a log (larger than the limit decoded, unless the standard output is
        // what fails), an earlier result, an earlier storage file larger than the limit (its
        // entries are written back with the self-test's), and the standard output's file at the limit.
        RowFiles Prepare(const std::string& row, bool outputFull)
        {
            for (const char* folder : {"", "/tmp", "/data", "/logs"})
                EXPECT_TRUE(QDir().mkpath(QString::fromStdString(Path(row + folder))));
            EXPECT_TRUE(QFile::link(BV_LAUNCHER, QString::fromStdString(Path(row + "/entry_launcher"))));
            WriteFile(row + "/debug.mode", "");
            std::vector<std::wstring> records(outputFull ? 1 : 2 * c_limit / 100, std::wstring(100, L'r'));
            RowFiles f;
            f.log = ScrambledLog(row + "/logs", records);
            f.name = QFileInfo(QString::fromStdString(f.log)).fileName().toStdString();
            f.plain = f.log.substr(0, f.log.size() - 4) + "_dc.log";
            f.output = Path(row + "/" + c_output);
            WriteFile(row + "/logs/" + QFileInfo(QString::fromStdString(f.plain)).fileName().toStdString(), OldResult());
            WriteFile(row + "/" + c_storage, OldStorage());
            WriteFile(row + "/" + c_output, std::string(c_limit, 'o'));
            return f;
        }

        static std::string OldResult() { return "an earlier result\n"; }

        // Entries of an earlier run, which the self-test loads and writes back with its own.
        static std::string OldStorage()
        {
            std::string lines;
            while (lines.size() < 2 * c_limit)
                lines += "Name=earlier" + std::to_string(lines.size()) + "###Val=abcdefghij\n";
            return lines;
        }

        std::unique_ptr<RunningProgram> Start(const std::string& row, const Row& r, const RowFiles& f) const
        {
            std::vector<std::string> args{"--fsize=" + std::to_string(c_limit)};
            if (r.outputFull)
                args.insert(args.end(), {"/bin/sh", "-c", "exec \"$0\" \"$@\" >>" + std::string(c_output)});
            args.push_back(Path(row + "/entry_launcher"));
            args.push_back("/entry");
            for (const std::string& arg : r.args)
                args.push_back(arg == "<log>" ? f.log : arg == "<logs>" ? Path(row + "/logs") : arg);
            const std::map<std::string, std::string> env{{"TMPDIR", Path(row + "/tmp")},
                                                         {"XDG_DATA_HOME", Path(row + "/data")}};
            return std::make_unique<RunningProgram>("prlimit", args, env, Path(row));
        }

        // Every file below the folder whose name starts as a replace's temporary does.
        std::vector<std::string> Temporaries(const std::string& row) const
        {
            std::vector<std::string> found;
            QDirIterator it(QString::fromStdString(Path(row)), QDir::Files | QDir::Hidden | QDir::System,
                            QDirIterator::Subdirectories);
            while (it.hasNext())
                if (it.next(), it.fileName().startsWith(".bv"))
                    found.push_back(it.filePath().toStdString());
            return found;
        }
    };

TEST_F(WriterSizeTest, AWritePastTheLimitFailsWithItsLineAndStatusAndKeepsTheOldFile)
{
    std::vector<RowFiles> files;
    std::vector<std::unique_ptr<RunningProgram>> programs;
    for (const Row& r : c_rows)
    {
        files.push_back(Prepare(r.name, r.outputFull));
        programs.push_back(Start(r.name, r, files.back()));
    }
    for (std::size_t i = 0; i < std::size(c_rows); ++i)
    {
        const Row& r = c_rows[i];
        const RowFiles& f = files[i];
        const EmulatorRun run = programs[i]->Finish();
        SCOPED_TRACE(r.name);
        EXPECT_EQ(0, run.signal) << "ended by a signal";
        EXPECT_EQ(r.status, run.status) << run.out << run.err;
        if (r.outputFull)
        {
            EXPECT_NE(std::string::npos, run.err.find(r.line(f))) << run.err;
            EXPECT_EQ(std::string(c_limit, 'o'), ReadFile(f.output));
        }
        else
        {
            EXPECT_NE(std::string::npos, run.out.find(r.line(f))) << run.out << run.err;
            EXPECT_EQ(OldResult(), ReadFile(f.plain));
            EXPECT_TRUE(OldStorage() == ReadFile(Path(std::string(r.name) + "/" + c_storage))) << "the old storage";
        }
        EXPECT_EQ(std::vector<std::string>(), Temporaries(r.name));
    }
}

// The tools' own writes into a file at the limit: the host emulator's output (its report; it keeps
// SIGXFSZ's default action for the plug-in it hosts) and the stand-in media module's record of its
// start (started here with arguments it refuses, so it ends right after the record).
struct ToolRow
{
    const char* name;
    bool toOutput;  // the file is the standard output; else the record
    int status;
    const char* line;  // on the error stream, before "(<file>): File too large" or "<file>: File too large"
    std::size_t room;  // bytes the old file leaves below the limit: a line written part way is taken back
};

const ToolRow c_toolRows[] = {
    {"host_emulator", true, 1, "host_emulator: can't write the standard output ", 0},
    {"RuvirIzediz", false, 64, "RuvirIzediz: can't write the record ", 10},
};

TEST_F(WriterSizeTest, AToolsWritePastTheLimitFailsWithItsLine)
{
    ModuleFolder module{PlainModule()};
    ASSERT_TRUE(module.Ready());
    for (const ToolRow& r : c_toolRows)
    {
        SCOPED_TRACE(r.name);
        RunFolders folders;
        ASSERT_TRUE(folders.Ready());
        const std::string file = folders.Path("cwd", c_output);
        QFile old(QString::fromStdString(file));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        const std::string oldBytes(c_limit - r.room, 'o');
        ASSERT_EQ(qint64(oldBytes.size()), old.write(oldBytes.c_str(), qint64(oldBytes.size())));
        old.close();
        std::vector<std::string> args{"--fsize=" + std::to_string(c_limit)};
        std::map<std::string, std::string> env;
        if (r.toOutput)
            args.insert(args.end(), {"/bin/sh", "-c", "exec \"$0\" \"$@\" >>" + file, BV_HOST_EMULATOR, "--module",
                                     module.Module(), "entry:VirtualChannelEntryEx", "report"});
        else
        {
            args.push_back(MediaModule());
            env["RUVIRIZEDIZ_RECORD"] = file;
        }
        const EmulatorRun run = RunningProgram("prlimit", args, env, "", &folders).Finish();

        EXPECT_EQ(0, run.signal) << "ended by a signal";
        EXPECT_EQ(r.status, run.status) << run.err;
        const std::string named = r.toOutput ? "(" + file + ")" : file;
        EXPECT_NE(std::string::npos, run.err.find(r.line + named + ": File too large\n")) << run.err;
        EXPECT_EQ(oldBytes, ReadFile(file));
    }
}
}  // namespace WriterSizeRows
#endif

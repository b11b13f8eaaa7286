// The entry-mode launcher and its own modes: debug mode, the list of modes, the log decryptors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sys/stat.h>

#include <QDir>
#include <QFileInfo>

#include "VMware/Module/LauncherFixture.h"

using namespace ModuleTest;

namespace
{
    class LauncherTest : public LauncherFixture
    {
    };

    unsigned ModeOf(const std::string& path)
    {
        struct stat st{};
        return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    }

    TEST_F(LauncherTest, WithoutDebugModeNoModeCanBeChosen)
    {
        const EmulatorRun run = Run({"/entry", "entry_help"});

        EXPECT_EQ(c_unknownMode, run.status) << run.err;
        EXPECT_EQ(0u, run.out.rfind("AppEntry: can't found item app\n\nRegistered items:\n", 0)) << run.out;
        EXPECT_NE(std::string::npos, run.out.find("\n    entry_help\n")) << run.out;
        // The module's words name its default mode; the launcher names the missing marker.
        EXPECT_EQ(0u, run.err.rfind("entry_launcher: no debug mode: " + Path("debug.mode") + " is missing", 0))
            << run.err;
    }

    // Before the module answers, the launcher says on the error stream what the command line
    // lacks, and gives its own usage beside the module's help (which says "application.exe").
    TEST_F(LauncherTest, TheLauncherNamesWhatIsMissingAndItself)
    {
        DebugMode();
        const std::string usage = "usage: " + Launcher() + " /entry <mode> [arguments]";
        const struct
        {
            std::vector<std::string> args;
            int status;
            std::string out;  // how the module's output starts
            std::string err;  // the launcher's line
        } cases[] = {
            {{}, c_unknownMode, "AppEntry: can't found item app\n",
             "entry_launcher: no mode named: the arguments must start with /entry and a mode's name, else the module "
             "looks for its default mode \"app\", which does not exist; " + usage + "\n"},
            {{"LogDecr", "x"}, c_unknownMode, "AppEntry: can't found item app\n",
             "entry_launcher: no mode named: the arguments must start with /entry and a mode's name, else the module "
             "looks for its default mode \"app\", which does not exist; " + usage + "\n"},
            {{"/entry"}, c_unknownMode, "AppEntry: can't found item app\n",
             "entry_launcher: no mode named: the arguments must start with /entry and a mode's name, else the module "
             "looks for its default mode \"app\", which does not exist; " + usage + "\n"},
            {{"/entry", "entry_help"}, 0, "Use: application.exe /entry <item name> [item params]\n",
             "entry_launcher: " + usage + " (\"application.exe\" in the module's help below)\n"},
            // The help with an argument is refused by the module: no usage beside it.
            {{"/entry", "entry_help", "x"}, c_unknownMode, "entry_help: takes no arguments, 1 given\n", ""},
            {{"/entry", "NoSuchMode"}, c_unknownMode, "AppEntry: can't found item NoSuchMode\n", ""},
            // An empty mode is no mode, not the help.
            {{"/entry", ""}, c_unknownMode, "AppEntry: can't found item '' (the mode's name after /entry is empty)\n"
             "\nRegistered items:\n", ""},
        };
        for (const auto& c : cases)
        {
            const EmulatorRun run = Run(c.args);

            EXPECT_EQ(c.status, run.status) << ::testing::PrintToString(c.args) << run.err;
            EXPECT_EQ(0u, run.out.rfind(c.out, 0)) << ::testing::PrintToString(c.args) << run.out;
            EXPECT_EQ(c.err, run.err.substr(0, c.err.size())) << ::testing::PrintToString(c.args);
            if (c.err.empty())
            {
                EXPECT_EQ(std::string::npos, run.err.find("entry_launcher:")) << run.err;
            }
        }
    }

    // "-h" or "--help" alone: the launcher's usage, status 0, with or without debug mode; the
    // module is not asked. With more after it, the word is the module's (no mode named).
    TEST_F(LauncherTest, HelpPrintsTheUsage)
    {
        const std::string usage = "usage: " + Launcher() + " /entry <mode> [arguments]\n";
        for (const bool debug : {false, true})
        {
            if (debug)
                DebugMode();
            for (const char* help : {"-h", "--help"})
            {
                const EmulatorRun run = Run({help});

                EXPECT_EQ(0, run.status) << help << " " << debug << ": " << run.err;
                EXPECT_EQ(0u, run.out.rfind(usage, 0)) << run.out;
                EXPECT_NE(std::string::npos, run.out.find(Path("debug.mode"))) << run.out;
                EXPECT_EQ("", run.err);
            }
        }
        const EmulatorRun run = Run({"--help", "x"});

        EXPECT_EQ(c_unknownMode, run.status) << run.err;
        EXPECT_EQ(0u, run.err.rfind("entry_launcher: no mode named:", 0)) << run.err;
    }

    TEST_F(LauncherTest, InDebugModeEntryHelpListsTheModes)
    {
        DebugMode();
        const EmulatorRun run = Run({"/entry", "entry_help"});

        EXPECT_EQ(0, run.status) << run.err;
        EXPECT_EQ(0u, run.out.rfind("Use: application.exe /entry <item name> [item params]\n\nRegistered items:\n", 0))
            << run.out;
        // Every mode the module carries: a registration lost at link time would be missing here.
        for (const char* mode : {"entry_help", "LogDecr", "LogDecrPath", "BvLogBenchV2", "BvLogBenchLoopV2",
                                 "MapCryptoStorage", "TaggedValueTest", "VMwareTestElf", "VMwareTestProcExe",
                                 "TestProcExeZombie", "SharedMemTranspTest", "CrasherEntry"})
            EXPECT_NE(std::string::npos, run.out.find(std::string("\n    ") + mode + "\n")) << mode;
        // The framework started with the launcher as started (the link) and ended.
        EXPECT_TRUE(run.LogInOrder({"[R.Loading] | [Info] |main()", " Started...", "Binary: " + Launcher() + "\n",
                                    "main() completed"}))
            << run.log;
    }

    TEST_F(LauncherTest, InDebugModeAnUnknownModeIsNamed)
    {
        DebugMode();
        const EmulatorRun run = Run({"/entry", "NoSuchMode", "x"});

        EXPECT_EQ(c_unknownMode, run.status) << run.err;
        EXPECT_EQ(0u, run.out.rfind("AppEntry: can't found item NoSuchMode\n", 0)) << run.out;
    }

    TEST_F(LauncherTest, LogDecrDecryptsAScrambledLog)
    {
        DebugMode();
        const std::string log = ScrambledLog("logs", {L"first record", L"zweiter Eintrag \u00e4\u00f6\u00fc"});
        const std::string plain = log.substr(0, log.size() - 4) + "_dc.log";

        const EmulatorRun run = Run({"/entry", "LogDecr", log});

        EXPECT_EQ(0, run.status) << run.err;
        EXPECT_EQ("File saved as " + plain + "\n", run.out);
        EXPECT_EQ("\xEF\xBB\xBF" "first record\r\nzweiter Eintrag \xC3\xA4\xC3\xB6\xC3\xBC\r\n", ReadFile(plain));
        EXPECT_EQ(0600u, ModeOf(plain)) << "a new result is its owner's alone";
    }

    TEST_F(LauncherTest, LogDecrPathDecryptsEveryLogOfAFolder)
    {
        DebugMode();
        const std::string log = ScrambledLog("logs", {L"only record"});
        const std::string name = QFileInfo(QString::fromStdString(log)).fileName().toStdString();
        const std::string plain = log.substr(0, log.size() - 4) + "_dc.log";

        // Again on the same folder: its own result from the first run is left out.
        for (int pass = 1; pass <= 2; ++pass)
        {
            const EmulatorRun run = Run({"/entry", "LogDecrPath", Path("logs")});

            EXPECT_EQ(0, run.status) << "pass " << pass << ": " << run.err;
            EXPECT_EQ("File " + name + " saved as " + plain + "\n", run.out) << "pass " << pass;
            EXPECT_EQ("\xEF\xBB\xBF" "only record\r\n", ReadFile(plain));
            EXPECT_EQ(0600u, ModeOf(plain)) << "pass " << pass;
        }
    }

    // A decryption that fails ends the process with a failure, after its line.
    TEST_F(LauncherTest, LogDecrFailuresEndTheProcessWithAFailure)
    {
        DebugMode();
        const struct
        {
            std::vector<std::string> args;
            std::string out;
        } cases[] = {
            {{"LogDecr", Path("missing.log")},
             "Error: Can't open input file: No such file or directory (file " + Path("missing.log") + ")\n"},
            {{"LogDecrPath", Path("missing")}, "Error: Can't read folder " + Path("missing") + ": "},
        };
        for (const auto& c : cases)
        {
            std::vector<std::string> args = {"/entry"};
            args.insert(args.end(), c.args.begin(), c.args.end());
            const EmulatorRun run = Run(args);

            EXPECT_EQ(1, run.status) << c.args[0] << ": " << run.err;
            EXPECT_EQ(0u, run.out.rfind(c.out, 0)) << run.out;
        }
    }

    TEST_F(LauncherTest, LogDecrWithoutAFileExplainsItself)
    {
        DebugMode();
        const EmulatorRun run = Run({"/entry", "LogDecr"});

        EXPECT_EQ(c_unknownMode, run.status) << run.err;
        EXPECT_EQ("LogDecr: argument 1 (file) is missing\nPlease, pass encrypted log name as first arg!\n", run.out);
    }

    // A folder without a log to decrypt is a failure that says so: nothing was decrypted.
    TEST_F(LauncherTest, LogDecrPathWithoutALogSaysSo)
    {
        DebugMode();
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(Path("logs"))));
        WriteFile("logs/notes.txt", "x");
        WriteFile("logs/old_dc.log", "x");
        const EmulatorRun run = Run({"/entry", "LogDecrPath", Path("logs")});

        EXPECT_EQ(1, run.status) << run.err;
        EXPECT_EQ("Error: No log file in " + Path("logs") + " (a name ending in .log, not in _dc.log)\n", run.out);
    }
}

// The entry modes that start processes, run through the entry-mode launcher as a user runs them,
// in debug mode, each from a folder of its own with its config.ini (short delays) and its own data
// and temporary folders: the test-executable launcher "VMwareTestElf" against small shell-script
// stand-ins, the child-process test "VMwareTestProcExe" and the zombie test "TestProcExeZombie",
// watched through /proc while it runs.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include "TestSupport/WaitHelpers.h"
#include "VMware/Module/LauncherFixture.h"

using namespace ModuleTest;

namespace
{
    const std::chrono::seconds c_processLimit(60);

    class ProcessModesTest : public LauncherFixture
    {
    protected:
        void SetUp() override
        {
            LauncherFixture::SetUp();
            DebugMode();
            PrivateFolders();
        }

        void Config(const std::string& text) { WriteFile("config.ini", text); }

        // An executable shell script in the test's folder (or below it).
        std::string Script(const std::string& name, const std::string& body)
        {
            const std::string path = Path(name);
            EXPECT_TRUE(QDir().mkpath(QFileInfo(QString::fromStdString(path)).path()));
            WriteFile(name, "#!/bin/sh\n" + body);
            QFile::setPermissions(QString::fromStdString(path), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            return path;
        }

        // Every log file of every process the test started, in one text.
        std::string Logs() const
        {
            std::string all;
            QDirIterator it(m_dir.path(), {"*.log"}, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext())
                all += ReadFile(it.next().toStdString());
            return all;
        }

        void ClearLogs() const
        {
            QDirIterator it(m_dir.path(), {"*.log"}, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext())
                QFile::remove(it.next());
        }

        std::size_t LogCount(const std::string& text) const
        {
            EmulatorRun run;
            run.log = Logs();
            return run.LogCount(text);
        }

        bool WaitForLog(const std::string& text, std::size_t count = 1) const
        {
            return TestSupport::WaitFor([&]() { return LogCount(text) >= count; }, c_processLimit);
        }

        bool WaitForFile(const std::string& path) const
        {
            return TestSupport::WaitFor([&]() { return QFile::exists(QString::fromStdString(path)); }, c_processLimit);
        }
    };

    // The processes whose parent is 'parent', with their states from /proc ('Z': ended, unreaped).
    std::map<int, char> ChildStates(qint64 parent)
    {
        std::map<int, char> children;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator("/proc", ec))
        {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos)
                continue;
            std::ifstream stat(entry.path() / "stat");
            std::string text;
            std::getline(stat, text);
            const std::size_t close = text.rfind(')');  // the command name may hold anything
            if (close == std::string::npos)
                continue;
            char state = 0;
            long long ppid = 0;
            std::istringstream fields(text.substr(close + 1));
            if (fields >> state >> ppid && ppid == parent)
                children[std::stoi(name)] = state;
        }
        return children;
    }

    bool Exists(int pid)
    {
        return std::filesystem::exists("/proc/" + std::to_string(pid));
    }

    // ---- the log set-up of the modes ----

    // Both modes set their log up from config.ini: the console output takes the early log over
    // (its records come out with "_" in front of the node path) and the early file is deleted.
    TEST_F(ProcessModesTest, ModesLogToTheConsoleAsConfiguredAndLeaveNoEarlyLogFile)
    {
        Config("LogToCout=1\nChildProcBreakMs=50\n");
        const std::string stub = Script("stub.sh", "echo hello\n");
        struct Case
        {
            std::vector<std::string> args;
            std::vector<std::string> printed;  // in this order, in the console's form
        };
        const Case cases[] = {
            {{"/entry", "VMwareTestElf", "false", stub},
             {"Direction setup for config.ini is completed", "] RES: hello", "] Finished VMwareTestElf\n"}},
            {{"/entry", "VMwareTestProcExe", "true"},
             {"Direction setup for config.ini is completed", "] FirstArg: true\n", "] Exit by stop flag\n"}},
        };
        for (const Case& c : cases)
        {
            const EmulatorRun run = Run(c.args);

            EXPECT_EQ(0, run.status) << run.err;
            EmulatorRun console;
            console.log = run.out;
            EXPECT_TRUE(console.LogInOrder(c.printed)) << run.out;
            EXPECT_NE(0u, console.LogCount("[_R")) << run.out;  // the early records, handed over
            const QDir tmp(QString::fromStdString(Path("tmp")));
            EXPECT_TRUE(tmp.entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty())
                << c.args[1] << ": " << tmp.entryList().join(" ").toStdString();
            ClearLogs();
        }
    }

    // ---- VMwareTestElf ----

    // The entry's status and line say how the process ended; the log has the details.
    TEST_F(ProcessModesTest, TestElfAttachedLogsWhatTheProcessWritesAndHowItEnded)
    {
        struct Case
        {
            std::string body;
            std::vector<std::string> logged;  // in this order
            int status;
            std::string said;  // after "VMwareTestElf: <stub>"
        };
        const Case cases[] = {
            {"echo \"stub-out $*\"\necho stub-err >&2\nexit 3\n",
             {"|RES: stub-out a b", "|ERR: stub-err", "|StartTestProc, code: 3, NormalExit, UnknownError\n",
              "|StartTestProc: true, "},
             1, " ended with exit code 3\n"},
            {"kill -KILL $$\n", {"|StartTestProc, code: 9, CrashExit, Crashed\n", "|StartTestProc: true, "}, 1,
             " crashed (signal 9)\n"},
            {"echo \"stub-out $*\"\n",
             {"|RES: stub-out a b", "|StartTestProc, code: 0, NormalExit, UnknownError\n", "|StartTestProc: true, "},
             0, ""},
        };
        for (const Case& c : cases)
        {
            const std::string stub = Script("stub.sh", c.body);
            const EmulatorRun run = Run({"/entry", "VMwareTestElf", "false", stub, "a", "b"});

            EXPECT_EQ(c.status, run.status) << run.err;
            EXPECT_EQ(c.said.empty() ? "" : "VMwareTestElf: " + stub + c.said, run.out);
            EmulatorRun logs;
            logs.log = Logs();
            std::vector<std::string> logged = {"|Start, detached 'false', exe '" + stub + "', dir '" +
                                               m_dir.path().toStdString() + "', args 'a b'\n"};
            logged.insert(logged.end(), c.logged.begin(), c.logged.end());
            logged.push_back("[R] | [Info] |Finished VMwareTestElf\n");
            EXPECT_TRUE(logs.LogInOrder(logged)) << logs.log;
            ClearLogs();
        }
    }

    // A program that does not start fails the entry, attached or detached, with a line naming it.
    TEST_F(ProcessModesTest, TestElfWithoutAProgramFailsAndSaysSo)
    {
        const struct
        {
            const char* detached;
            std::string said;  // after "VMwareTestElf: could not start <path>"
        } cases[] = {
            {"F", ": execvp: No such file or directory\n"},
            {"true", "\n"},
        };
        for (const auto& c : cases)
        {
            const EmulatorRun run = Run({"/entry", "VMwareTestElf", c.detached, Path("missing")});

            EXPECT_EQ(1, run.status) << c.detached << ": " << run.err;
            EXPECT_EQ("VMwareTestElf: could not start " + Path("missing") + c.said, run.out) << c.detached;
            EXPECT_EQ(1u, LogCount("|StartTestProc: false, 0\n")) << c.detached;
            EXPECT_EQ(0u, LogCount("StartTestProc, code")) << c.detached;
            ClearLogs();
        }
    }

    TEST_F(ProcessModesTest, TestElfStartsDetached)
    {
        // The stand-in writes its arguments and its working folder beside itself.
        const std::string body = "cd \"$(dirname \"$0\")\"\necho \"$* @ $(pwd)\" > ran.tmp\nmv ran.tmp ran.txt\n";
        const std::string launcherDir = Path("data/RaVurAreRaruve/VMware/JsLauncher");
        struct Case
        {
            std::vector<std::string> args;
            std::string stub;  // relative to the test's folder
            std::string ran;   // what it wrote
        };
        const Case cases[] = {
            {{}, "data/RaVurAreRaruve/VMware/JsLauncher/launcher", " @ " + launcherDir},
            {{"1", Path("stub.sh"), "x", "y z"}, "stub.sh", "x y z @ " + m_dir.path().toStdString()},
        };
        for (const Case& c : cases)
        {
            const std::string stub = Script(c.stub, body);
            std::vector<std::string> args = {"/entry", "VMwareTestElf"};
            args.insert(args.end(), c.args.begin(), c.args.end());
            const EmulatorRun run = Run(args);

            EXPECT_EQ(0, run.status) << run.err;
            EXPECT_EQ(1u, LogCount("|Start, detached 'true', exe '" + stub + "', dir '")) << Logs();
            EXPECT_EQ(1u, LogCount("|StartTestProc: true, ")) << Logs();
            const std::string ran = QFileInfo(QString::fromStdString(stub)).path().toStdString() + "/ran.txt";
            ASSERT_TRUE(WaitForFile(ran));
            EXPECT_EQ(c.ran + "\n", ReadFile(ran));
            ClearLogs();
        }
    }

    // A first argument that is no boolean: EntryArgumentsTest.cpp.

    // ---- VMwareTestProcExe ----

    TEST_F(ProcessModesTest, ProcExeChildRoleEndsByItsStopFlag)
    {
        Config("ChildProcBreakMs=50\n");
        const EmulatorRun run = Run({"/entry", "VMwareTestProcExe", "true"});

        EXPECT_EQ(0, run.status) << run.err;
        EmulatorRun logs;
        logs.log = Logs();
        EXPECT_TRUE(logs.LogInOrder({"|FirstArg: true\n", "[R.ChildProc] | [Info] |Exit by stop flag\n"})) << logs.log;
        EXPECT_EQ(0u, logs.LogCount("Exit by timeout"));
    }

    TEST_F(ProcessModesTest, ProcExeStartsItselfInTheChildRole)
    {
        Config("ChildProcBreakMs=50\n");
        const EmulatorRun run = Run({"/entry", "VMwareTestProcExe"});

        EXPECT_EQ(0, run.status) << run.err;
        EXPECT_EQ(1u, LogCount("[R.ChildProc] | [Info] |Exit by timeout\n")) << Logs();
        // The child lives on after its parent: its end is awaited through its log.
        ASSERT_TRUE(WaitForLog("main() completed", 2)) << Logs();
        EXPECT_EQ(1u, LogCount("|FirstArg: true\n"));
        EXPECT_EQ(1u, LogCount("[R.ChildProc] | [Info] |Exit by stop flag\n"));
    }

    TEST_F(ProcessModesTest, ProcExeStartsAGivenFileWithoutArguments)
    {
        Config("ChildProcBreakMs=50\n");
        const std::string stub = Script("stub.sh", "echo \"$#\" > \"$(dirname \"$0\")/ran.txt\"\n");
        const EmulatorRun run = Run({"/entry", "VMwareTestProcExe", stub});

        EXPECT_EQ(0, run.status) << run.err;
        EXPECT_EQ(1u, LogCount("[R.ChildProc] | [Info] |Exit by timeout\n")) << Logs();
        ASSERT_TRUE(WaitForFile(Path("ran.txt")));
        EXPECT_EQ("0\n", ReadFile(Path("ran.txt")));
    }

    TEST_F(ProcessModesTest, ProcExeTakesFalseForAPathThatDoesNotExist)
    {
        const EmulatorRun run = Run({"/entry", "VMwareTestProcExe", "false"});

        EXPECT_EQ(1, run.status) << run.err;
        EXPECT_EQ("VMwareTestProcExe: no file at false\n", run.out);
        EXPECT_EQ(1u, LogCount("| [Info] |Exit because path is incorrect: false\n")) << Logs();
        EXPECT_EQ(0u, LogCount("[R.ChildProc]"));
    }

    // A file that is there but cannot be started: the worker ends at once and the entry fails.
    TEST_F(ProcessModesTest, ProcExeFailsWhenTheChildCannotStart)
    {
        Config("ChildProcBreakMs=60000\n");  // a start that went through would hold the test up
        WriteFile("plain.txt", "not a program\n");
        const EmulatorRun run = Run({"/entry", "VMwareTestProcExe", Path("plain.txt")});

        EXPECT_EQ(1, run.status) << run.err;
        EXPECT_EQ(0u, run.out.rfind("VMwareTestProcExe: couldn't launch " + Path("plain.txt") + ": ", 0)) << run.out;
        EXPECT_EQ(1u, LogCount("[R.ChildProc] | [Info] |Couldn't launch child process\n")) << Logs();
        EXPECT_EQ(0u, LogCount("Exit by timeout"));
    }

    // ---- TestProcExeZombie ----

    TEST_F(ProcessModesTest, ZombieParentKeepsItsEndedChildrenUnreapedWhileItRuns)
    {
        // The children end at once; the parent gives the test ample time to see them ended: 30 s,
        // as a loaded machine may take several seconds to start each child (with 6 s the parent
        // ended first on a busy machine, and no zombie was ever seen).
        Config("ZombieChildBreakMs=1\nZombieParentBreakMs=30000\n");
        const std::unique_ptr<RunningProgram> parent = Start({"/entry", "TestProcExeZombie"});
        ASSERT_NE(0, parent->Pid());

        std::map<int, char> children;
        const bool twoZombies = TestSupport::WaitFor(
            [&]() {
                children = ChildStates(parent->Pid());
                return children.size() == 2 && children.begin()->second == 'Z' && children.rbegin()->second == 'Z';
            },
            c_processLimit);
        ASSERT_TRUE(twoZombies) << children.size() << " children";

        const EmulatorRun run = parent->Finish();
        EXPECT_EQ(0, run.status) << run.err;
        for (const auto& [pid, state] : children)
            EXPECT_TRUE(TestSupport::WaitFor([pid = pid]() { return !Exists(pid); }, c_processLimit)) << pid;
    }

    // The child role's word is "true"; the parent runs without one. Any other word, a boolean
    // "false" too, is refused before the mode sets anything up or starts a child.
    TEST_F(ProcessModesTest, ZombieWithAWordThatIsNotTrueIsRefused)
    {
        Config("ZombieChildBreakMs=1\nZombieParentBreakMs=1\n");
        for (const char* word : {"maybe", "false"})
        {
            const EmulatorRun run = Run({"/entry", "TestProcExeZombie", word});

            EXPECT_EQ(255, run.status) << run.err;
            EXPECT_EQ(std::string("TestProcExeZombie: argument 1 (child) '") + word +
                          "' is not true (1, true, T): the parent runs without an argument\n",
                      run.out);
            EXPECT_EQ(0u, LogCount("|FirstArg: ")) << Logs();
        }
    }
}

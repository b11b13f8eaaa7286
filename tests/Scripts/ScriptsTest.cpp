// The project's scripts as a user runs them, with values they must refuse, with -h and --help,
// and the build's progress filter. Nothing here may build or install: the programs the scripts
// would start first (the package query and installer, cmake, ninja, ctest) are stand-ins on the
// search path that only leave a mark, so a refusal that came too late fails the case instead.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

namespace
{
    const char* const c_source = BV_SOURCE_DIR;
    constexpr int c_limitMs = 60000;
    const int c_standInStatus = 99;

    struct ScriptRun
    {
        int status = -1;
        std::string out;
        std::string err;
    };

    class ScriptsTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE(m_dir.isValid());
            ASSERT_TRUE(QDir().mkpath(m_dir.filePath("bin")));
            for (const char* program : {"cmake", "ninja", "ctest", "dpkg-query", "apt-get", "sudo", "clang"})
                WriteExecutable("bin/" + std::string(program),
                                "#!/bin/sh\necho " + std::string(program) + " >>\"" + Marks() + "\"\nexit 99\n");
        }

        std::string Path(const std::string& name) const
        {
            return m_dir.filePath(QString::fromStdString(name)).toStdString();
        }
        std::string Marks() const { return Path("started"); }

        // What the stand-ins were started as, one name a line; "" when none was.
        std::string Started() const
        {
            QFile file(QString::fromStdString(Marks()));
            return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
        }

        void WriteExecutable(const std::string& name, const std::string& text) const
        {
            QFile file(QString::fromStdString(Path(name)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_EQ(static_cast<qint64>(text.size()), file.write(text.data(), static_cast<qint64>(text.size())));
            file.close();
            ASSERT_TRUE(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        }

        QProcessEnvironment Environment(const std::map<std::string, std::string>& env) const
        {
            QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
            // The caller's own settings do not reach the cases.
            for (const char* name : {"BV_FLAVOURS", "BV_JOBS", "BV_PROGRESS_SECONDS", "BV_BENCH_SECONDS",
                                     "BV_FUZZ_SMOKE_SECONDS"})
                e.remove(name);
            e.insert("PATH", QString::fromStdString(Path("bin")) + ":" + e.value("PATH"));
            for (const auto& [name, value] : env)
                e.insert(QString::fromStdString(name), QString::fromStdString(value));
            return e;
        }

        // bash with the arguments, from the test's folder.
        ScriptRun Bash(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {}) const
        {
            QProcess process;
            process.setProcessEnvironment(Environment(env));
            process.setWorkingDirectory(m_dir.path());
            QStringList list;
            for (const std::string& arg : args)
                list << QString::fromStdString(arg);
            process.start("bash", list);
            ScriptRun run;
            if (!process.waitForFinished(c_limitMs) || process.exitStatus() != QProcess::NormalExit)
            {
                process.kill();
                process.waitForFinished();
                return run;
            }
            run.status = process.exitCode();
            run.out = process.readAllStandardOutput().toStdString();
            run.err = process.readAllStandardError().toStdString();
            return run;
        }

        static std::string Script(const std::string& name) { return std::string(c_source) + "/scripts/" + name; }

        QTemporaryDir m_dir;
    };

    struct Refusal
    {
        std::vector<std::string> args;  // the script and its arguments
        std::map<std::string, std::string> env;
        std::string line;  // the first line on the error stream
    };

    void PrintTo(const Refusal& c, std::ostream* os)
    {
        *os << ::testing::PrintToString(c.args);
        for (const auto& [name, value] : c.env)
            *os << " " << name << "='" << value << "'";
    }

    const std::string c_mib = "run.sh: the MiB each way is a decimal whole number from 1 to 4096, not ";
    const std::string c_seconds =
        "fuzz.sh: the seconds per target is a decimal whole number from 1 to 2147483647, not ";
    const std::string c_flavours = "(the flavours: test tsan opt bench fuzz release)";
    const std::string c_stages = "(the stages: test tsan opt bench fuzz)";
    const std::string c_jobs = "build.sh: BV_JOBS is a decimal whole number from 1 to 4096, not ";

    const Refusal c_refusals[] = {
        {{"run.sh", ""}, {}, c_mib + "''"},
        {{"run.sh", "0"}, {}, c_mib + "'0'"},
        {{"run.sh", "08x"}, {}, c_mib + "'08x'"},
        {{"run.sh", "+8"}, {}, c_mib + "'+8'"},
        {{"run.sh", "-8"}, {}, c_mib + "'-8'"},
        {{"run.sh", "0x10"}, {}, c_mib + "'0x10'"},
        {{"run.sh", " 8"}, {}, c_mib + "' 8'"},
        {{"run.sh", "4097"}, {}, c_mib + "'4097'"},
        {{"run.sh", "99999999999999999999999"}, {}, c_mib + "'99999999999999999999999'"},
        {{"run.sh", "1", "2"}, {}, "run.sh: one argument at most, the MiB each way; got 2"},
        {{"run.sh"}, {{"BV_JOBS", ""}}, "run.sh: BV_JOBS is a decimal whole number from 1 to 4096, not ''"},
        {{"build.sh", ""}, {}, "build.sh: no flavour named '' " + c_flavours},
        {{"build.sh", "nope"}, {}, "build.sh: no flavour named 'nope' " + c_flavours},
        {{"build.sh", "-help"}, {}, "build.sh: no flavour named '-help' " + c_flavours},
        {{"build.sh", "test"}, {{"BV_JOBS", "0"}}, c_jobs + "'0'"},
        {{"build.sh", "test"}, {{"BV_JOBS", "0x4"}}, c_jobs + "'0x4'"},
        {{"build.sh", "test"}, {{"BV_PROGRESS_SECONDS", "31"}},
         "build.sh: BV_PROGRESS_SECONDS is a decimal whole number from 0 to 30, not '31'"},
        {{"build.sh", "test"}, {{"BV_PROGRESS_SECONDS", "x"}},
         "build.sh: BV_PROGRESS_SECONDS is a decimal whole number from 0 to 30, not 'x'"},
        {{"test.sh"}, {{"BV_FLAVOURS", ""}}, "test.sh: BV_FLAVOURS names no stage: '' " + c_stages},
        {{"test.sh"}, {{"BV_FLAVOURS", "  "}}, "test.sh: BV_FLAVOURS names no stage: '  ' " + c_stages},
        {{"test.sh"}, {{"BV_FLAVOURS", "test nope"}}, "test.sh: no stage named 'nope' in BV_FLAVOURS " + c_stages},
        {{"test.sh"}, {{"BV_BENCH_SECONDS", "1e3"}},
         "test.sh: BV_BENCH_SECONDS is a decimal whole number from 1 to 86400, not '1e3'"},
        {{"test.sh"}, {{"BV_FUZZ_SMOKE_SECONDS", "5 "}},
         "test.sh: BV_FUZZ_SMOKE_SECONDS is a decimal whole number from 1 to 2147483647, not '5 '"},
        {{"fuzz.sh", ""}, {}, c_seconds + "''"},
        {{"fuzz.sh", "0"}, {}, c_seconds + "'0'"},
        {{"fuzz.sh", "-5"}, {}, c_seconds + "'-5'"},
        {{"fuzz.sh", "0x10"}, {}, c_seconds + "'0x10'"},
        {{"fuzz.sh", "5", "NoSuchTarget"}, {}, "fuzz.sh: no fuzz target named 'NoSuchTarget'"},
        {{"fuzz.sh", "5", ""}, {}, "fuzz.sh: no fuzz target named ''"},
        {{"bench.sh"}, {{"BV_BENCH_SECONDS", "0"}},
         "bench.sh: BV_BENCH_SECONDS is a decimal whole number from 1 to 86400, not '0'"},
    };

    class ScriptRefusalTest : public ScriptsTest, public ::testing::WithParamInterface<Refusal>
    {
    };

    // Status 2 and a line naming the value, the usage after it, before anything is started.
    TEST_P(ScriptRefusalTest, NamesTheValueBeforeStartingAnything)
    {
        const Refusal& c = GetParam();
        std::vector<std::string> args = c.args;
        args[0] = Script(args[0]);
        const ScriptRun run = Bash(args, c.env);

        EXPECT_EQ(2, run.status) << run.err;
        EXPECT_EQ(0u, run.err.rfind(c.line + "\n", 0)) << run.err;
        EXPECT_NE(std::string::npos, run.err.find("\nusage: ")) << run.err;
        EXPECT_EQ("", run.out);
        EXPECT_EQ("", Started());
    }

    // Named after the script and the row ("run_sh_3").
    INSTANTIATE_TEST_SUITE_P(Scripts, ScriptRefusalTest, ::testing::ValuesIn(c_refusals), [](const auto& info) {
        std::string name = info.param.args[0] + "_" + std::to_string(info.index);
        std::replace(name.begin(), name.end(), '.', '_');
        return name;
    });

    // -h or --help alone: the usage and the script's description on the standard output, status 0.
    TEST_F(ScriptsTest, HelpPrintsTheUsage)
    {
        const struct
        {
            const char* script;
            std::string usage;
        } cases[] = {
            {"run.sh", "usage: bash scripts/run.sh [MiB each way, 1 to 4096, default 8]\n"},
            {"build.sh", "usage: bash scripts/build.sh [flavour: test | tsan | opt | bench | fuzz | release, "
                         "default test]"},
            {"test.sh", "usage: BV_FLAVOURS=\"<stages: test tsan opt bench fuzz>\" bash scripts/test.sh"},
            {"bench.sh", "usage: bash scripts/bench.sh [benchmark arguments"},
            {"fuzz.sh", "usage: bash scripts/fuzz.sh [seconds per target, default 60] [target names...]\n"},
        };
        for (const auto& c : cases)
            for (const char* help : {"-h", "--help"})
            {
                const ScriptRun run = Bash({Script(c.script), help});

                EXPECT_EQ(0, run.status) << c.script << " " << help << ": " << run.err;
                EXPECT_EQ(0u, run.out.rfind(c.usage, 0)) << run.out;
                EXPECT_NE(std::string::npos, run.out.find("-h or --help")) << run.out;  // the description
                EXPECT_EQ("", run.err) << c.script;
            }
        EXPECT_EQ("", Started());
    }

    // Numbers that follow the rule are taken: the script goes on to install what is missing,
    // where the stand-ins stop it.
    TEST_F(ScriptsTest, DecimalNumbersWithLeadingZerosAreTaken)
    {
        const struct
        {
            std::vector<std::string> args;
            std::map<std::string, std::string> env;
        } cases[] = {
            {{"run.sh", "08"}, {}},
            {{"run.sh", "0004096"}, {}},
            {{"fuzz.sh", "010"}, {}},
            {{"build.sh", "test"}, {{"BV_JOBS", "08"}, {"BV_PROGRESS_SECONDS", "030"}}},
        };
        for (const auto& c : cases)
        {
            std::vector<std::string> args = c.args;
            args[0] = Script(args[0]);
            const ScriptRun run = Bash(args, c.env);

            EXPECT_EQ(c_standInStatus, run.status) << c.args[0] << ": " << run.err;
            EXPECT_NE("", Started()) << c.args[0];
            QFile::remove(QString::fromStdString(Marks()));
        }
    }

    // The rule itself: the value in decimal, or the refusal naming the text.
    TEST_F(ScriptsTest, TheNumberRule)
    {
        const struct
        {
            std::string text;
            std::string out;  // the value, or the refusal
        } cases[] = {
            {"8", "8"},
            {"08", "8"},
            {"010", "10"},
            {"0000000000000000000000001", "1"},
            {"4096", "4096"},
            {"0", "refused: n is a decimal whole number from 1 to 4096, not '0'"},
            {"4097", "refused: n is a decimal whole number from 1 to 4096, not '4097'"},
            {"0x8", "refused: n is a decimal whole number from 1 to 4096, not '0x8'"},
            {"+8", "refused: n is a decimal whole number from 1 to 4096, not '+8'"},
            {"8.0", "refused: n is a decimal whole number from 1 to 4096, not '8.0'"},
            {"1000000000000000000000",
             "refused: n is a decimal whole number from 1 to 4096, not '1000000000000000000000'"},
        };
        const std::string program = "source " + Script("common.sh") + "; refuse() { echo \"refused: $1\"; exit 2; }; " +
                                    "bv_number v n \"$1\" 1 4096; echo $v";
        for (const auto& c : cases)
        {
            const ScriptRun run = Bash({"-c", program, "rule", c.text});

            EXPECT_EQ(c.out + "\n", run.out) << c.text;
            EXPECT_EQ(c.out.rfind("refused", 0) == 0 ? 2 : 0, run.status) << c.text;
        }
    }

    // The build's progress filter: a step line held back comes out before a warning; while no step
    // ends for the quiet time (here 1 s), a line says how far the build is and what the running
    // steps make (found below the filter's parent as the children of a program named ninja).
    TEST_F(ScriptsTest, ProgressSaysWhatRunsWhileNoStepEnds)
    {
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(Path("tool"))));
        const std::string release = Path("release");
        // The step polls for the file the test writes once it has seen the quiet line.
        WriteExecutable("tool/ninja", "#!/bin/sh\n"
                                      "echo '[1/3] Building A'\n"
                                      "echo '[2/3] Building B'\n"
                                      "echo 'B.cpp:1: warning: something'\n"
                                      "sh -c 'while [ ! -e \"$0\" ]; do sleep 0.05; done # -o obj/C.o' '" +
                                          release + "'\n"
                                      "echo '[3/3] Linking C'\n");
        QProcess process;
        process.setWorkingDirectory(m_dir.path());
        const std::string pipeline = Path("tool/ninja") + " | bash " + Script("progress.sh") + " 5 1";
        process.start("bash", {"-c", QString::fromStdString(pipeline)});
        ASSERT_TRUE(process.waitForStarted(c_limitMs));
        // The gate: the step stays running until the quiet line has come.
        std::string out;
        while (out.find(" still building") == std::string::npos && process.waitForReadyRead(c_limitMs))
            out += process.readAllStandardOutput().toStdString();
        WriteExecutable("release", "");
        ASSERT_TRUE(process.waitForFinished(c_limitMs));
        out += process.readAllStandardOutput().toStdString();

        EXPECT_EQ(0, process.exitCode()) << process.readAllStandardError().toStdString();
        const std::string head = "[1/3] Building A\n[2/3] Building B\nB.cpp:1: warning: something\n";
        ASSERT_EQ(0u, out.rfind(head, 0)) << out;
        const std::string tail = "[3/3] Linking C\n";
        ASSERT_GE(out.size(), head.size() + tail.size()) << out;
        EXPECT_EQ(tail, out.substr(out.size() - tail.size())) << out;
        // Between them only quiet lines, the first naming the running step.
        const std::string between = out.substr(head.size(), out.size() - head.size() - tail.size());
        const QStringList quiet = QString::fromStdString(between).split('\n', Qt::SkipEmptyParts);
        ASSERT_FALSE(quiet.isEmpty()) << out;
        const QRegularExpression first("^\\[2/3\\] still building, no step ended for \\d+ s: obj/C.o$");
        EXPECT_TRUE(first.match(quiet[0]).hasMatch()) << out;
        for (const QString& line : quiet)
            EXPECT_TRUE(line.startsWith("[2/3] still building, no step ended for ")) << out;
    }
}

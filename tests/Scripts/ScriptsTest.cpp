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
#include <QRegularExpression>
#include <QStringList>

#include "Scripts/ScriptsFixture.h"
#include "TestSupport/ForkedProcess.h"

namespace
{
    using namespace ScriptsTesting;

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
    const std::string c_ccacheSwitch =
        "is a ccache switch: unset, or any value but 0, false, no and disable (ccache refuses those, in any case), not ";
    const std::string c_noCacheFolder =
        "neither HOME nor CCACHE_DIR is set: the compiler cache's folder is $CCACHE_DIR, else $HOME/.cache/ccache";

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
        // One line, the flavour quoted as the shell quotes it; a list of flavours is none.
        {{"build.sh", "test\n"}, {}, "build.sh: no flavour named $'test\\n' " + c_flavours},
        {{"build.sh", "test tsan"}, {}, "build.sh: no flavour named 'test tsan' " + c_flavours},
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
        // Any whitespace separates the stages (a YAML block ends its text with a line feed), and
        // every name is checked; a refused text with a control character is quoted as the shell does.
        {{"test.sh"}, {{"BV_FLAVOURS", "test\nopts"}}, "test.sh: no stage named 'opts' in BV_FLAVOURS " + c_stages},
        {{"test.sh"}, {{"BV_FLAVOURS", "test\ttsan\tnope\n"}},
         "test.sh: no stage named 'nope' in BV_FLAVOURS " + c_stages},
        {{"test.sh"}, {{"BV_FLAVOURS", "test,tsan"}}, "test.sh: no stage named 'test,tsan' in BV_FLAVOURS " + c_stages},
        {{"test.sh"}, {{"BV_FLAVOURS", "test *"}}, "test.sh: no stage named '*' in BV_FLAVOURS " + c_stages},
        {{"test.sh"}, {{"BV_FLAVOURS", "test tsan\x01"}},
         "test.sh: no stage named $'tsan\\001' in BV_FLAVOURS " + c_stages},
        {{"test.sh"}, {{"BV_FLAVOURS", "\n"}}, "test.sh: BV_FLAVOURS names no stage: $'\\n' " + c_stages},
        {{"test.sh"}, {{"BV_FLAVOURS", " \t\n"}}, "test.sh: BV_FLAVOURS names no stage: $' \\t\\n' " + c_stages},
        // BV_WERROR is ON or OFF: CMake would read any other text as its own truth value.
        {{"test.sh"}, {{"BV_WERROR", "of"}}, "test.sh: BV_WERROR is ON or OFF, not 'of'"},
        {{"test.sh"}, {{"BV_WERROR", "maybe"}}, "test.sh: BV_WERROR is ON or OFF, not 'maybe'"},
        {{"build.sh", "test"}, {{"BV_WERROR", "on"}}, "build.sh: BV_WERROR is ON or OFF, not 'on'"},
        {{"build.sh", "test"}, {{"BV_WERROR", ""}}, "build.sh: BV_WERROR is ON or OFF, not ''"},
        {{"build.sh", "test"}, {{"BV_WERROR", "1"}}, "build.sh: BV_WERROR is ON or OFF, not '1'"},
        {{"run.sh"}, {{"BV_WERROR", "OFF "}}, "run.sh: BV_WERROR is ON or OFF, not 'OFF '"},
        {{"bench.sh"}, {{"BV_WERROR", "no"}}, "bench.sh: BV_WERROR is ON or OFF, not 'no'"},
        {{"fuzz.sh", "5", "Json", "Json"}, {}, "fuzz.sh: fuzz target 'Json' named twice"},
        {{"fuzz.sh", "5"}, {{"BV_FUZZ_OPTIONS", "-max_len=10\tcorpus"}},
         "fuzz.sh: BV_FUZZ_OPTIONS holds libFuzzer options, each -<name>=<value>, not 'corpus'"},
        {{"fuzz.sh", "5"}, {{"BV_FUZZ_OPTIONS", "-max_len"}},
         "fuzz.sh: BV_FUZZ_OPTIONS holds libFuzzer options, each -<name>=<value>, not '-max_len'"},
        // libFuzzer's options as it reads them: a value, a count that is a number in an int's range
        // (seed, jobs and workers unsigned), a name it knows.
        {{"fuzz.sh", "5"}, {{"BV_FUZZ_OPTIONS", "-runs="}},
         "fuzz.sh: BV_FUZZ_OPTIONS holds libFuzzer options, each -<name>=<value>, not '-runs='"},
        {{"fuzz.sh", "5"}, {{"BV_FUZZ_OPTIONS", "-max_len=10 -dict="}},
         "fuzz.sh: BV_FUZZ_OPTIONS holds libFuzzer options, each -<name>=<value>, not '-dict='"},
        {{"fuzz.sh", "5"}, {{"BV_FUZZ_OPTIONS", "-runs=x"}},
         "fuzz.sh: -runs in BV_FUZZ_OPTIONS is a decimal whole number from -2147483648 to 2147483647, not 'x'"},
        {{"fuzz.sh", "5"}, {{"BV_FUZZ_OPTIONS", "-max_len=1e3"}},
         "fuzz.sh: -max_len in BV_FUZZ_OPTIONS is a decimal whole number from -2147483648 to 2147483647, not '1e3'"},
        {{"fuzz.sh", "5"}, {{"BV_FUZZ_OPTIONS", "-timeout=2147483648"}},
         "fuzz.sh: -timeout in BV_FUZZ_OPTIONS is a decimal whole number from -2147483648 to 2147483647, not "
         "'2147483648'"},
        {{"fuzz.sh", "5"}, {{"BV_FUZZ_OPTIONS", "-runs=-2147483649"}},
         "fuzz.sh: -runs in BV_FUZZ_OPTIONS is a decimal whole number from -2147483648 to 2147483647, not "
         "'-2147483649'"},
        {{"fuzz.sh", "5"}, {{"BV_FUZZ_OPTIONS", "-seed=-1"}},
         "fuzz.sh: -seed in BV_FUZZ_OPTIONS is a decimal whole number from 0 to 4294967295, not '-1'"},
        {{"fuzz.sh", "5"}, {{"BV_FUZZ_OPTIONS", "-jobs=4294967296"}},
         "fuzz.sh: -jobs in BV_FUZZ_OPTIONS is a decimal whole number from 0 to 4294967295, not '4294967296'"},
        {{"fuzz.sh", "5"}, {{"BV_FUZZ_OPTIONS", "-max_lenn=10"}},
         "fuzz.sh: no libFuzzer option named '-max_lenn' in BV_FUZZ_OPTIONS (a fuzz target's -help=1 lists them)"},
        {{"test.sh"}, {{"BV_FUZZ_OPTIONS", "-workers=+2"}},
         "test.sh: -workers in BV_FUZZ_OPTIONS is a decimal whole number from 0 to 4294967295, not '+2'"},
        {{"fuzz.sh"}, {{"BV_WERROR", "yes"}}, "fuzz.sh: BV_WERROR is ON or OFF, not 'yes'"},
        {{"tsan.sh"}, {{"BV_JOBS", "0"}}, "tsan.sh: BV_JOBS is a decimal whole number from 1 to 4096, not '0'"},
        {{"tsan.sh"}, {{"BV_WERROR", "of"}}, "tsan.sh: BV_WERROR is ON or OFF, not 'of'"},
        {{"tsancovers.sh"}, {}, "tsancovers.sh: two folders are taken, the test build's and the ThreadSanitizer build's; 0 given"},
        {{"tsancovers.sh", "build/test"}, {},
         "tsancovers.sh: two folders are taken, the test build's and the ThreadSanitizer build's; 1 given"},
        {{"tsancovers.sh", ".", ".", "."}, {},
         "tsancovers.sh: two folders are taken, the test build's and the ThreadSanitizer build's; 3 given"},
        {{"tsancovers.sh", ".", "no/such/folder"}, {}, "tsancovers.sh: no folder 'no/such/folder'"},
        {{"deps.sh", "x"}, {}, "deps.sh: no argument is taken; got 'x'"},
        {{"deps.sh", "-h", "x"}, {}, "deps.sh: no argument is taken; got '-h'"},
        {{"benchrun.sh"}, {}, "benchrun.sh: no folder given"},
        {{"benchrun.sh", "--quiet"}, {}, "benchrun.sh: no folder given"},
        {{"benchrun.sh", "no/such/folder"}, {}, "benchrun.sh: no folder 'no/such/folder'"},
        {{"benchrun.sh", "."}, {{"BV_BENCH_SECONDS", "0"}},
         "benchrun.sh: BV_BENCH_SECONDS is a decimal whole number from 1 to 86400, not '0'"},
        // ccache's switches take any value but those ccache refuses at its first compile.
        {{"test.sh"}, {{"CCACHE_NODEPEND", "false"}}, "test.sh: CCACHE_NODEPEND " + c_ccacheSwitch + "'false'"},
        {{"build.sh", "test"}, {{"CCACHE_NODEPEND", "0"}}, "build.sh: CCACHE_NODEPEND " + c_ccacheSwitch + "'0'"},
        {{"run.sh"}, {{"CCACHE_NODEPEND", "No"}}, "run.sh: CCACHE_NODEPEND " + c_ccacheSwitch + "'No'"},
        {{"tsan.sh"}, {{"CCACHE_NODEPEND", "DISABLE"}}, "tsan.sh: CCACHE_NODEPEND " + c_ccacheSwitch + "'DISABLE'"},
        {{"fuzz.sh"}, {{"CCACHE_DEPEND", "false"}}, "fuzz.sh: CCACHE_DEPEND " + c_ccacheSwitch + "'false'"},
        {{"bench.sh"}, {{"CCACHE_DEPEND", "no"}}, "bench.sh: CCACHE_DEPEND " + c_ccacheSwitch + "'no'"},
        // The compiler cache's folder is CCACHE_DIR, else below HOME: one of them is needed.
        {{"run.sh"}, {{"HOME", c_unset}, {"CCACHE_DIR", c_unset}}, "run.sh: " + c_noCacheFolder},
        {{"build.sh", "test"}, {{"HOME", ""}, {"CCACHE_DIR", c_unset}}, "build.sh: " + c_noCacheFolder},
        {{"test.sh"}, {{"HOME", c_unset}, {"CCACHE_DIR", ""}}, "test.sh: " + c_noCacheFolder},
        // The arguments go to ctest: with no stage that runs it they go nowhere.
        {{"test.sh", "-R", "none"}, {{"BV_FLAVOURS", "fuzz"}},
         "test.sh: the arguments are for ctest, which no stage of BV_FLAVOURS runs (fuzz; test, tsan and opt do): "
         "'-R' 'none'"},
        {{"test.sh", "-j1"}, {{"BV_FLAVOURS", "bench\nfuzz"}},
         "test.sh: the arguments are for ctest, which no stage of BV_FLAVOURS runs (bench fuzz; test, tsan and opt "
         "do): '-j1'"},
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
            {"tsan.sh", "usage: bash scripts/tsan.sh [ctest arguments...]\n"},
            {"tsancovers.sh", "usage: bash scripts/tsancovers.sh <test build folder> <ThreadSanitizer build folder>\n"},
            {"deps.sh", "usage: bash scripts/deps.sh\n"},
            {"benchrun.sh", "usage: bash scripts/benchrun.sh [--quiet] <folder> [benchmark arguments...]\n"},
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

    struct Taken
    {
        std::vector<std::string> args;  // the script and its arguments
        std::map<std::string, std::string> env;
    };

    // Values that follow the rules are taken: the script goes on to install what is missing, where
    // the stand-ins stop it. run.sh runs from a copy of the scripts: it empties its run folder.
    class ScriptTakenTest : public ScriptsTest
    {
    protected:
        void ExpectTaken(const std::vector<Taken>& cases)
        {
            const std::string copy = CopyScripts();
            for (const Taken& c : cases)
            {
                std::vector<std::string> args = c.args;
                args[0] = args[0] == "run.sh" ? copy + "/run.sh" : Script(args[0]);
                const ScriptRun run = Bash(args, c.env);

                EXPECT_EQ(c_standInStatus, run.status) << ::testing::PrintToString(c.args) << ": " << run.err;
                EXPECT_NE("", Started()) << ::testing::PrintToString(c.args);
                QFile::remove(QString::fromStdString(Marks()));
            }
        }
    };

    TEST_F(ScriptTakenTest, DecimalNumbersWithLeadingZerosAreTaken)
    {
        ExpectTaken({
            {{"run.sh", "08"}, {}},
            {{"run.sh", "0004096"}, {}},
            {{"fuzz.sh", "010"}, {}},
            {{"build.sh", "test"}, {{"BV_JOBS", "08"}, {"BV_PROGRESS_SECONDS", "030"}}},
            {{"fuzz.sh", "5"},
             {{"BV_FUZZ_OPTIONS", "-runs=-1 -max_len=0100 -seed=4294967295 -jobs=0 -dict=x -artifact_prefix=a/"}}},
        });
    }

    // ccache's switches with the values ccache takes (any but four, empty too); the compiler cache's
    // folder named without HOME.
    TEST_F(ScriptTakenTest, CcacheSettingsItTakesAreTaken)
    {
        ExpectTaken({
            {{"build.sh", "test"}, {{"CCACHE_NODEPEND", "true"}}},
            {{"test.sh"}, {{"CCACHE_NODEPEND", "1"}, {"CCACHE_DEPEND", "yes"}}},
            {{"run.sh"}, {{"CCACHE_NODEPEND", ""}}},
            {{"build.sh", "test"}, {{"CCACHE_DEPEND", "off"}}},
            {{"build.sh", "test"}, {{"HOME", c_unset}, {"CCACHE_DIR", Path("cache")}}},
        });
    }

    // test.sh runs every stage BV_FLAVOURS names, whatever whitespace separates them, and only
    // those; its arguments go to every ctest run of those stages (not to the coverage check's
    // listings). The scripts run from a copy of the scripts folder, so the build folders they reach
    // are the test's: the package query, cmake and ctest are stand-ins that succeed (ctest writes
    // what it ran with the -R it was given, and lists one entry of two cases for the coverage
    // check), and a benchmark program and a fuzz target stand in too. The installer and the failing
    // stand-ins must stay unstarted.
    TEST_F(ScriptsTest, TestRunsEveryStageItNames)
    {
        const std::string ran = Path("ran");
        CopyScripts();
        // What the builds would make: the folders the coverage check compares, the corpus of the target.
        for (const char* folder : {"repo/build/test", "repo/build/tsan", "repo/fuzz/corpus/Stub"})
            ASSERT_TRUE(QDir().mkpath(QString::fromStdString(Path(folder))));
        WriteExecutable("bin/dpkg-query", "#!/bin/sh\necho 'install ok installed'\n");
        WriteExecutable("bin/cmake", "#!/bin/sh\nexit 0\n");
        WriteExecutable("bin/ctest", "#!/bin/sh\n"
                                     "dir= list= rex=\n"
                                     "while [ $# -gt 0 ]; do\n"
                                     "  case \"$1\" in\n"
                                     "    --test-dir) dir=\"$2\"; shift ;;\n"
                                     "    -N) list=' -N' ;;\n"
                                     "    --show-only=json-v1) echo '{\"tests\": [{\"name\": \"Suite.*\", \"command\": "
                                     "[\"prog\", \"--gtest_filter=Suite.A:Suite.B\"]}]}' ;;\n"
                                     "    -R) rex=\"$rex -R $2\"; shift ;;\n"
                                     "  esac\n"
                                     "  shift\n"
                                     "done\n"
                                     "echo \"ctest $dir$list$rex\" >>'" + ran + "'\n");
        WriteExecutable("repo/build/opt/bench/bench_Stub",
                        "#!/bin/sh\n"
                        "echo bench_Stub >>'" + ran + "'\n"
                        "for a in \"$@\"; do case \"$a\" in --benchmark_out=*)\n"
                        "  echo '{\"benchmarks\": [{\"run_name\": \"Stub\"}]}' >\"${a#--benchmark_out=}\" ;; esac; done\n");
        WriteExecutable("repo/build/fuzz/fuzz/fuzz_Stub", "#!/bin/sh\necho fuzz_Stub >>'" + ran + "'\n");

        const std::string test = "ctest build/test\n";
        const std::string tsan = "ctest build/tsan\nctest build/test -N\nctest build/tsan -N\n";
        const std::string optBench = "ctest build/opt\nbench_Stub\n";
        const struct
        {
            const char* flavours;  // nullptr: not set
            std::string ran;
            std::vector<std::string> args;
        } cases[] = {
            {"test\n", test, {}},
            {"test\ttsan", test + tsan, {}},
            {"test tsan\n", test + tsan, {}},
            {"opt\nbench", optBench, {}},
            {"bench\r\n opt", optBench, {}},
            {" \tfuzz\n", "fuzz_Stub\n", {}},
            {nullptr, test + tsan + optBench, {}},
            {nullptr,
             "ctest build/test -R A\nctest build/tsan -R A\nctest build/test -N\nctest build/tsan -N\n"
             "ctest build/opt -R A\nbench_Stub\n",
             {"-R", "A"}},
            {"tsan", "ctest build/tsan -R A -R B\n", {"-R", "A", "-R", "B"}},
            {"opt fuzz", "ctest build/opt -R A\nfuzz_Stub\n", {"-R", "A"}},
        };
        for (const auto& c : cases)
        {
            std::map<std::string, std::string> env;
            if (c.flavours != nullptr)
                env["BV_FLAVOURS"] = c.flavours;
            std::vector<std::string> args{Path("repo/scripts/test.sh")};
            args.insert(args.end(), c.args.begin(), c.args.end());
            const ScriptRun run = Bash(args, env);

            const std::string shown = c.flavours == nullptr ? "(not set)" : ::testing::PrintToString(c.flavours);
            EXPECT_EQ(0, run.status) << shown << ": " << run.out << run.err;
            EXPECT_EQ(c.ran, Read("ran")) << shown << ": " << run.out;
            const std::vector<std::string> lines = Lines(run.out);
            ASSERT_FALSE(lines.empty()) << shown;
            EXPECT_EQ(0u, lines.back().rfind("== done (", 0)) << shown << ": " << run.out;
            EXPECT_EQ("", Started()) << shown;
            QFile::remove(QString::fromStdString(ran));
        }
    }

    // run.sh empties its run folder first, and any step that fails (installing what is missing,
    // building, the relay) ends it with that step's status and the line naming the folder; a relay
    // ends it with the OK line only when the host emulator ended with 0 and printed the summary
    // saying every byte arrived. A relay that failed prints the plug-in's Error records from its
    // early log in the run's temporary folder, each up to its stack trace. From a copy of the
    // scripts, with stand-ins: the package query (failing, or saying all is installed), cmake
    // (failing or succeeding) and the host emulator (printing and ending with a status of the case's, leaving an early log).
    TEST_F(ScriptsTest, RunSaysFailedAtAnyStepAfterEmptyingItsFolder)
    {
        CopyScripts();
        const std::string runFolder = Path("repo/build/release/run");
        const std::string failed = " (status 99); see " + runFolder;
        const std::string ok = "echo 'summary: every byte arrived in order'\n";
        // The early log as the plug-in leaves it when config.ini holds a value it cannot read.
        const std::string earlyLog =
            "printf '\\357\\273\\277time|thread|path|tag|data\\n"
            "12:00:00.001|HostMain [7]| [R.VMware] | [Info] |CreateDriver, StartUp done\\n"
            "12:00:00.002|HostMain [7]| [R.VMware] | [Error] |VChEntry: exception: Exception \\n"
            "||||>>>\\n||||Can'\\''t cast '\\''std::string'\\'' -> '\\''b'\\'', value '\\''yes'\\'': bad lexical cast\\n"
            "||||<<<\\n||||* Stack trace *\\n||||  0 BvHbVCh.so(+0x1234)\\n"
            "12:00:00.003|HostMain [7]| [R.VMware] | [Info] |ConnectionEventProc done\\n' >\"$TMPDIR/log_261218_120000_pid7.log\"\n";
        const std::string reason = "The plug-in's errors (its early log in " + runFolder + "/tmp):\n"
                                   "  VChEntry: exception: Exception \n  >>>\n"
                                   "  Can't cast 'std::string' -> 'b', value 'yes': bad lexical cast\n  <<<\n";
        const struct
        {
            const char* step;
            bool installed;  // the package query finds every package
            bool builds;     // cmake succeeds
            std::string emulator;  // what the host emulator does before it ends
            int relay;       // the host emulator's status
            int status;
            std::string last;  // the run's last line: the error stream's, or the output's for OK
            std::string told;  // what the error stream holds besides
        } cases[] = {
            {"installing", false, false, ok, 0, 99, "FAILED" + failed, ""},
            {"building", true, false, ok, 0, 99, "FAILED" + failed, ""},
            {"the relay", true, true, "", 3, 3, "FAILED (status 3); see " + runFolder, ""},
            {"a connection the plug-in refused", true, true, earlyLog + "echo connection_failed=1\n", 5, 5,
             "FAILED (status 5); see " + runFolder, reason},
            {"an end without the summary saying every byte arrived", true, true,
             earlyLog + "echo 'summary: FAILED: no transfer ran'\n", 0, 1, "FAILED (status 1); see " + runFolder,
             "The host emulator ended with 0 but no summary saying every byte arrived.\n" + reason},
            {"none", true, true, earlyLog + ok, 0, 0, "OK: every byte arrived in order.", ""},
        };
        for (const auto& c : cases)
        {
            WriteExecutable("bin/dpkg-query", c.installed ? "#!/bin/sh\necho 'install ok installed'\n"
                                                          : "#!/bin/sh\necho dpkg-query >>'" + Marks() + "'\nexit 99\n");
            WriteExecutable("bin/cmake", c.builds ? "#!/bin/sh\nexit 0\n" : "#!/bin/sh\necho cmake >>'" + Marks() + "'\nexit 99\n");
            WriteExecutable("repo/build/release/tools/HostEmulator/host_emulator",
                            "#!/bin/sh\n" + c.emulator + "exit " + std::to_string(c.relay) + "\n");
            WriteExecutable("repo/build/release/run/data/old.log", "a run before");
            const ScriptRun run = Bash({Path("repo/scripts/run.sh"), "1"});

            EXPECT_EQ(c.status, run.status) << c.step << ": " << run.err;
            const std::vector<std::string> lines = Lines(c.status == 0 ? run.out : run.err);
            ASSERT_FALSE(lines.empty()) << c.step;
            EXPECT_EQ(c.last, lines.back()) << c.step << ": " << run.out << run.err;
            // What the error stream ends with: what the run told, then the last line.
            const std::string end = c.status == 0 ? std::string() : c.told + c.last + "\n";
            EXPECT_EQ(end, run.err.substr(run.err.size() - std::min(run.err.size(), end.size())))
                << c.step << ": " << run.err;
            EXPECT_FALSE(QFile::exists(QString::fromStdString(runFolder + "/data/old.log"))) << c.step;
            EXPECT_TRUE(QDir(QString::fromStdString(runFolder + "/tmp")).exists()) << c.step;
            QFile::remove(QString::fromStdString(Marks()));
        }
    }

    // The rule itself, for every range (small maxima too, and ends past 64 bits): the value in
    // decimal, or the refusal naming the text.
    // The coverage check compares the GoogleTest cases the two builds' CTest entries run, read from
    // each entry's filter (where a suite's cases share an entry) or, without one, the entry's name:
    // a case missing from one build's entry is named, however the cases are spread over entries;
    // death tests are left out. ctest is a stand-in that prints the build folder's entries.
    TEST_F(ScriptsTest, TsanCoversComparesTheCasesTheEntriesRun)
    {
        WriteExecutable("bin/ctest", "#!/bin/sh\n"
                                     "while [ $# -gt 0 ]; do\n"
                                     "  case \"$1\" in --test-dir) dir=\"$2\"; shift ;; esac\n"
                                     "  shift\n"
                                     "done\n"
                                     "cat \"$dir/entries.json\"\n");
        const auto entry = [](const std::string& name, const std::string& filter) {
            return "{\"name\": \"" + name + "\", \"command\": [\"prog\"" +
                   (filter.empty() ? "" : ", \"--gtest_filter=" + filter + "\"") + "]}";
        };
        const auto build = [&](const std::string& folder, const std::vector<std::string>& entries) {
            std::string json = "{\"tests\": [";
            for (const std::string& e : entries)
                json += (json.back() == '[' ? "" : ", ") + e;
            WriteExecutable(folder + "/entries.json", json + "]}\n");
        };
        build("test", {entry("p:S.*", "S.A:S.B:S.C"), entry("S.ADeathTest", "S.ADeathTest"),
                       entry("fuzz_seeds.X", "")});
        build("same", {entry("S.A", "S.A"), entry("p:S.*", "S.B:S.C"), entry("fuzz_seeds.X", "")});
        build("fewer", {entry("p:S.*", "S.A:S.C"), entry("p:T.*", "T.A"), entry("fuzz_seeds.X", "")});

        const ScriptRun same = Bash({Script("tsancovers.sh"), Path("test"), Path("same")});
        EXPECT_EQ(0, same.status) << same.out << same.err;
        EXPECT_NE(std::string::npos, same.out.find("runs all 4 test cases")) << same.out;

        const ScriptRun fewer = Bash({Script("tsancovers.sh"), Path("test"), Path("fewer")});
        EXPECT_EQ(1, fewer.status) << fewer.out << fewer.err;
        EXPECT_NE(std::string::npos, fewer.out.find("does not run under ThreadSanitizer:\n  S.B\n")) << fewer.out;
        EXPECT_NE(std::string::npos, fewer.out.find("does not hold:\n  T.A\n")) << fewer.out;
    }

    TEST_F(ScriptsTest, TheNumberRule)
    {
        const std::string big = "18446744073709551616";  // 2^64
        const struct
        {
            std::string text;
            std::string min, max;
            std::string out;  // the value, or the refusal
        } cases[] = {
            {"8", "1", "4096", "8"},
            {"08", "1", "4096", "8"},
            {"010", "1", "4096", "10"},
            {"0000000000000000000000001", "1", "4096", "1"},
            {"4096", "1", "4096", "4096"},
            {"0", "1", "4096", "refused: n is a decimal whole number from 1 to 4096, not '0'"},
            {"4097", "1", "4096", "refused: n is a decimal whole number from 1 to 4096, not '4097'"},
            {"0x8", "1", "4096", "refused: n is a decimal whole number from 1 to 4096, not '0x8'"},
            {"+8", "1", "4096", "refused: n is a decimal whole number from 1 to 4096, not '+8'"},
            {"8.0", "1", "4096", "refused: n is a decimal whole number from 1 to 4096, not '8.0'"},
            {"-8", "1", "4096", "refused: n is a decimal whole number from 1 to 4096, not '-8'"},
            {"1000000000000000000000", "1", "4096",
             "refused: n is a decimal whole number from 1 to 4096, not '1000000000000000000000'"},
            {"0", "0", "0", "0"},
            {"000", "0", "0", "0"},
            {"1", "0", "0", "refused: n is a decimal whole number from 0 to 0, not '1'"},
            {"9", "0", "0", "refused: n is a decimal whole number from 0 to 0, not '9'"},
            {"3", "0", "3", "3"},
            {"4", "0", "3", "refused: n is a decimal whole number from 0 to 3, not '4'"},
            {"7", "0", "3", "refused: n is a decimal whole number from 0 to 3, not '7'"},
            {"9", "0", "9", "9"},
            {"10", "0", "9", "refused: n is a decimal whole number from 0 to 9, not '10'"},
            {"10", "0", "10", "10"},
            {"11", "0", "10", "refused: n is a decimal whole number from 0 to 10, not '11'"},
            {"99", "0", "10", "refused: n is a decimal whole number from 0 to 10, not '99'"},
            {"0" + big, "0", big, big},
            {"18446744073709551617", "0", big,
             "refused: n is a decimal whole number from 0 to " + big + ", not '18446744073709551617'"},
            {"99999999999999999999", "0", big,
             "refused: n is a decimal whole number from 0 to " + big + ", not '99999999999999999999'"},
            // A minus only where the range reaches below zero.
            {"-5", "-5", "5", "-5"},
            {"-0", "-5", "5", "0"},
            {"-6", "-5", "5", "refused: n is a decimal whole number from -5 to 5, not '-6'"},
            {"6", "-5", "5", "refused: n is a decimal whole number from -5 to 5, not '6'"},
            {"--5", "-5", "5", "refused: n is a decimal whole number from -5 to 5, not '--5'"},
            {"-", "-5", "5", "refused: n is a decimal whole number from -5 to 5, not '-'"},
            {"-3", "-9", "-1", "-3"},
            {"0", "-9", "-1", "refused: n is a decimal whole number from -9 to -1, not '0'"},
            {"-10", "-9", "-1", "refused: n is a decimal whole number from -9 to -1, not '-10'"},
        };
        const std::string program = "source " + Script("common.sh") + "; refuse() { echo \"refused: $1\"; exit 2; }; " +
                                    "bv_number v n \"$1\" \"$2\" \"$3\"; echo $v";
        for (const auto& c : cases)
        {
            const ScriptRun run = Bash({"-c", program, "rule", c.text, c.min, c.max});

            EXPECT_EQ(c.out + "\n", run.out) << c.text << " " << c.min << ".." << c.max;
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
        TestSupport::ForkedProcess process;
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

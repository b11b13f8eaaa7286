// Bad arguments of every entry mode that reads some, through the entry-mode launcher in debug mode:
// each prints a line naming the argument and ends with a non-zero code; none ends the process by
// an exception or a signal, and nothing runs.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QDir>

#include "VMware/Module/LauncherFixture.h"

using namespace ModuleTest;

namespace
{
    // Starts the launcher's entry modes with arguments they must refuse, and compares the exit
    // status and the whole standard output with the expected ones. Both fixtures share one set-up,
    // and each row becomes a command line of "/entry", the mode and its arguments. The first table
    // is walked in a loop inside one test and also checks the error output for an uncaught
    // exception. The second table feeds a parameterised test, one run per row, which also checks
    // that the mode left nothing in its data folder.
    class EntryArgumentsTest : public LauncherFixture
    {
    protected:
        // Runs before each test of this fixture and of the parameterised one derived from it, so
        // every row of the second table gets a set-up of its own, while the rows of the first
        // table share one.
        void SetUp() override
        {
            // The override replaces the base's SetUp, and the framework calls only the override:
            // without this line the base's preparation would be skipped.
            LauncherFixture::SetUp();
            DebugMode();
            PrivateFolders();
        }
    };

    // A process's exit status keeps only the low eight bits, so -1 is seen as 255.
    const int c_badArguments = 255;  // a mode's -1
    // Follows the error line in the SharedMemTranspTest rows only; the other modes that take a
    // boolean print no usage.
    const std::string c_usage = "usage: boolIsServer memName\n";
    const std::string c_boolean = "is not a boolean (1, 0, true, false, T, F)\n";

    TEST_F(EntryArgumentsTest, EveryModeRefusesBadArgumentsByName)
    {
        // The counts in the messages leave out the mode's name: {"SharedMemTranspTest", "true",
        // "name", "x"} is reported as 3 arguments. 18446744073709551616 is one more than the
        // largest 64-bit unsigned value, so that row expects a refusal where a careless conversion
        // would wrap to 0 or clamp.
        const struct
        {
            // Must hold at least the mode, as the failure messages read args[0].
            std::vector<std::string> args;  // the mode and its arguments
            int status;
            std::string out;
        } cases[] = {
            {{"BvLogBenchLoopV2", "1", "2"}, c_badArguments, "BvLogBenchLoopV2: 2 arguments given, at most 1 (count)\n"},
            {{"BvLogBenchV2", "x"}, c_badArguments, "BvLogBenchV2: takes no arguments, 1 given\n"},
            {{"BvLogBenchLoopV2", "abc"}, c_badArguments,
             "BvLogBenchLoopV2: argument 1 (count) 'abc' is not a whole number from 0 to 18446744073709551615 (decimal "
             "digits)\n"},
            {{"BvLogBenchLoopV2", "-1"}, c_badArguments,
             "BvLogBenchLoopV2: argument 1 (count) '-1' is not a whole number from 0 to 18446744073709551615 (decimal "
             "digits)\n"},
            {{"BvLogBenchLoopV2", "18446744073709551616"}, c_badArguments,
             "BvLogBenchLoopV2: argument 1 (count) '18446744073709551616' is not a whole number from 0 to "
             "18446744073709551615 (decimal digits)\n"},
            {{"SharedMemTranspTest"}, c_badArguments, "SharedMemTranspTest: argument 1 (isServer) is missing\n" + c_usage},
            {{"SharedMemTranspTest", "true"}, c_badArguments, "SharedMemTranspTest: argument 2 (memName) is missing\n" + c_usage},
            {{"SharedMemTranspTest", "true", "name", "x"}, c_badArguments,
             "SharedMemTranspTest: 3 arguments given, at most 2 (isServer memName)\n" + c_usage},
            {{"SharedMemTranspTest", "yes", "name"}, c_badArguments, "SharedMemTranspTest: argument 1 (isServer) 'yes' " + c_boolean + c_usage},
            {{"SharedMemTranspTest", "true", ""}, c_badArguments,
             "SharedMemTranspTest: argument 2 (memName) '' is empty: a segment needs a name\n" + c_usage},
            {{"CrasherEntry", "NoSuchKind"}, c_badArguments,
             "CrasherEntry: argument 1 (crash_type) 'NoSuchKind' is no crash type\n"},
            {{"CrasherEntry", "Assert", "nowhere"}, c_badArguments,
             "CrasherEntry: argument 2 (thread_name) 'nowhere' names no thread\n"},
            {{"VMwareTestElf", "maybe"}, c_badArguments, "VMwareTestElf: argument 1 (detached) 'maybe' " + c_boolean},
            {{"VMwareTestProcExe", "true", "x"}, c_badArguments,
             "VMwareTestProcExe: 2 arguments given, at most 1 (true|path)\n"},
            {{"TestProcExeZombie", "true", "x"}, c_badArguments, "TestProcExeZombie: 2 arguments given, at most 1 (child)\n"},
            {{"LogDecr"}, c_badArguments,
             "LogDecr: argument 1 (file) is missing\nPlease, pass encrypted log name as first arg!\n"},
            {{"LogDecr", "a.log", "extra"}, c_badArguments,
             "LogDecr: 2 arguments given, at most 1 (file)\nPlease, pass encrypted log name as first arg!\n"},
            {{"LogDecrPath", "a", "b"}, c_badArguments,
             "LogDecrPath: 2 arguments given, at most 1 (folder)\nPlease, pass path with encrypted logs as first arg!\n"},
            {{"LogDecr", ""}, c_badArguments,
             "LogDecr: argument 1 (file) '' is empty: no log to read\nPlease, pass encrypted log name as first arg!\n"},
            {{"LogDecrPath", ""}, c_badArguments,
             "LogDecrPath: argument 1 (folder) '' is empty: no folder to read\nPlease, pass path with encrypted logs "
             "as first arg!\n"},
            {{"TaggedValueTest", "x"}, c_badArguments, "TaggedValueTest: takes no arguments, 1 given\n"},
            {{"MapCryptoStorage", "x", "y"}, c_badArguments, "MapCryptoStorage: takes no arguments, 2 given\n"},
        };
        // The checks in the loop are EXPECT, not ASSERT, so one wrong row does not hide the
        // results of the rows after it.
        for (const auto& c : cases)
        {
            std::vector<std::string> args = {"/entry"};
            args.insert(args.end(), c.args.begin(), c.args.end());
            const EmulatorRun run = Run(args);

            // The size printed includes the mode's name, and helps tell rows of one mode apart:
            // "BvLogBenchLoopV2 3" is the row with the arguments 1 and 2.
            EXPECT_EQ(c.status, run.status) << c.args[0] << " " << c.args.size() << ": " << run.err;
            // An exact comparison, so a further line on the standard output fails the row as well.
            EXPECT_EQ(c.out, run.out) << c.args[0];
            // The C++ runtime writes "terminate called" to the error stream when an exception is
            // left uncaught.
            EXPECT_EQ(std::string::npos, run.err.find("terminate")) << run.err;
        }
    }

    // Arguments a mode cannot read, and surplus ones, are refused before the mode starts anything:
    // its data folder stays empty (a mode that sets up the framework makes one). One test per row,
    // so the rows run side by side.
    struct RefusedArguments
    {
        // Never empty: the test's name is made from args[0].
        std::vector<std::string> args;  // the mode and its arguments
        std::string out;
    };

    // Found by GoogleTest through the type's namespace; without it a parameter would be shown as a
    // dump of its raw bytes.
    void PrintTo(const RefusedArguments& c, std::ostream* os) { *os << ::testing::PrintToString(c.args); }

    // Strings and tables at this level are initialised in the order they are written, so the words
    // must stay above the table that joins them into its rows.
    const std::string c_wholeNumberWords = "is not a whole number from 0 to 18446744073709551615 (decimal digits)\n";
    // "false" is refused too, though other modes read it as a boolean.
    const std::string c_notChildWords = "is not true (1, true, T): the parent runs without an argument\n";

    // With two bad values only the first is reported: "NoSuchKind" and "nowhere" together give the
    // line for argument 1. An empty string counts as a given argument, quoted as '', and not as a
    // missing one.
    const RefusedArguments c_refusedArguments[] = {
        // Numbers are decimal digits only: no sign, no hexadecimal, no spaces, not empty.
        {{"BvLogBenchLoopV2", "+5"}, "BvLogBenchLoopV2: argument 1 (count) '+5' " + c_wholeNumberWords},
        {{"BvLogBenchLoopV2", "0x10"}, "BvLogBenchLoopV2: argument 1 (count) '0x10' " + c_wholeNumberWords},
        {{"BvLogBenchLoopV2", " 5"}, "BvLogBenchLoopV2: argument 1 (count) ' 5' " + c_wholeNumberWords},
        {{"BvLogBenchLoopV2", ""}, "BvLogBenchLoopV2: argument 1 (count) '' " + c_wholeNumberWords},
        {{"entry_help", "extra"}, "entry_help: takes no arguments, 1 given\n"},
        {{"CrasherEntry", "NoSuchKind", "nowhere"},
         "CrasherEntry: argument 1 (crash_type) 'NoSuchKind' is no crash type\n"},
        {{"CrasherEntry", "Assert", "nowhere"}, "CrasherEntry: argument 2 (thread_name) 'nowhere' names no thread\n"},
        {{"VMwareTestElf", ""}, "VMwareTestElf: argument 1 (detached) '' " + c_boolean},
        {{"VMwareTestElf", "1", ""}, "VMwareTestElf: argument 2 (path) '' is empty: no program to start\n"},
        {{"VMwareTestProcExe", ""}, "VMwareTestProcExe: argument 1 (true|path) '' is empty: neither true nor a path\n"},
        {{"VMwareTestProcExe", "true", "x"}, "VMwareTestProcExe: 2 arguments given, at most 1 (true|path)\n"},
        {{"TestProcExeZombie", "x"}, "TestProcExeZombie: argument 1 (child) 'x' " + c_notChildWords},
        {{"TestProcExeZombie", "false"}, "TestProcExeZombie: argument 1 (child) 'false' " + c_notChildWords},
        {{"TestProcExeZombie", ""}, "TestProcExeZombie: argument 1 (child) '' " + c_notChildWords},
        {{"TestProcExeZombie", "true", "x"}, "TestProcExeZombie: 2 arguments given, at most 1 (child)\n"},
    };

    // Only the parameter interface is added, because the fixture already derives from the
    // framework's Test class and TestWithParam would bring in a second one.
    class RefusedArgumentsTest : public EntryArgumentsTest, public ::testing::WithParamInterface<RefusedArguments>
    {
    };

    TEST_P(RefusedArgumentsTest, BeforeTheModeStartsAnything)
    {
        const RefusedArguments& c = GetParam();
        std::vector<std::string> args = {"/entry"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const EmulatorRun run = Run(args);

        EXPECT_EQ(c_badArguments, run.status) << run.err;
        EXPECT_EQ(c.out, run.out);
        // Hidden entries are not counted by isEmpty, and a folder that does not exist counts as
        // empty.
        EXPECT_TRUE(QDir(QString::fromStdString(Path("data"))).isEmpty()) << "the mode was set up";
    }

    // The index keeps the names unique where a mode has several rows: the first is
    // BvLogBenchLoopV2_0, the next BvLogBenchLoopV2_1. The arguments stay out of the name, since a
    // test name may hold only letters, digits and underscores, and values such as "+5" would break
    // that.
    INSTANTIATE_TEST_SUITE_P(EveryMode, RefusedArgumentsTest, ::testing::ValuesIn(c_refusedArguments),
                             [](const auto& info) { return info.param.args[0] + "_" + std::to_string(info.index); });
}

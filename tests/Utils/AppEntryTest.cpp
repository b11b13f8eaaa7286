/*
 * Drives Utils::AppEntryRun and checks which registered item it picks, which arguments that item
 * gets, what is printed and what status comes back. The items at file scope are queued during
 * static initialisation, and SetUpTestSuite runs the queue so that they can be found by name.
 * TestEcho and TestOther leave their name and arguments in globals, which SetUp clears, and the
 * tests read them after the run. Other cases cover refusals, a duplicate name, escaping exceptions
 * and the command line recorded by Utils::ExeName.
 */
#include <cerrno>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/OsTryCatch.h"
#include "Platform/ThreadStartError.h"
#include "Utils/AppEntry.h"
#include "Utils/AtomicInt.h"
#include "Utils/ArgStringList.h"
#include "Utils/DelayInit.h"
#include "Utils/ExeName.h"
#include "UtilsTestHelpers.h"

using UtilsTest::AssertText;
using UtilsTest::Literal;

namespace
{
    std::vector<std::string> g_lastArgs;
    std::string g_lastItem;

    // Adding 100 keeps an item's status apart from the 0 of the help, the 1 of a failed thread
    // start and the -1 of a refusal: two arguments give 102.
    int Record(const std::string& item, const Utils::ArgStringList& args)
    {
        g_lastItem = item;
        g_lastArgs.assign(args.begin(), args.end());
        return 100 + static_cast<int>(args.size());
    }

    // The listings compared below name each of these items, so adding or renaming one here changes
    // those expected texts.
    const Utils::AppEntryItem g_echo("TestEcho", [](const Utils::ArgStringList& a) { return Record("TestEcho", a); }, true);
    const Utils::AppEntryItem g_other("TestOther", [](const Utils::ArgStringList& a) { return Record("TestOther", a); }, false);
    // The return type is spelled out because a body that only throws would be deduced as void.
    const Utils::AppEntryItem g_throws("TestThrows", [](const Utils::ArgStringList&) -> int {
        throw std::runtime_error("item failed");
    }, true);
    const Utils::AppEntryItem g_noThread("TestNoThread", [](const Utils::ArgStringList&) -> int {
        Platform::RaiseThreadStartError("Worker/main", EAGAIN);
    }, true);

    class AppEntryTest : public ::testing::Test
    {
    protected:
        // GoogleTest calls this once for each suite name, and the fixture serves two (AppEntryTest
        // and AppEntryDeathTest), hence the check that the queue has not run yet.
        static void SetUpTestSuite()
        {
            // What the application start does: the registrations join the registry.
            if (!Utils::DelayInitHost::Inst().InitDone())
                Utils::DelayInitHost::Inst().DoInit();
        }

        void SetUp() override
        {
            g_lastArgs.clear();
            g_lastItem.clear();
        }

        // Takes the words after the program path. They come by value because argv needs writable
        // characters and points into this copy.
        int Run(const std::string& name, bool debugMode, std::vector<std::string> args)
        {
            // Inserted before the pointers are taken: a later insertion could move the strings and
            // leave argv dangling.
            args.insert(args.begin(), "/path/app");
            std::vector<char*> argv;
            for (std::string& a : args)
                argv.push_back(&a[0]);
            // The closing null is not counted in argc: {"x"} gives an argc of 2 and three
            // pointers.
            argv.push_back(nullptr);
            return Utils::AppEntryRun(name, debugMode, static_cast<int>(args.size()), argv.data(), m_out);
        }

        // Receives the refusals and their lists. It gathers text over several runs, so tests that
        // loop empty it before each one.
        std::ostringstream m_out;
    };

    using AppEntryDeathTest = AppEntryTest;

    // The listing without the modes the library registers itself (which of them a test program
    // links depends on how its objects are batched): the test's own items and "entry_help".
    std::string OwnItems(const std::string& printed)
    {
        std::istringstream in(printed);
        std::string kept;
        for (std::string line; std::getline(in, line);)
        {
            // rfind with position 0 tests for a prefix. Lines without the four-space indent, such
            // as messages and headings, are kept whole, so the tests compare them too.
            const bool item = line.rfind("    ", 0) == 0;
            if (!item || line.rfind("    Test", 0) == 0 || line == "    entry_help")
                kept += line + "\n";
        }
        return kept;
    }
}

TEST_F(AppEntryTest, RegistrationWaitsForTheDelayedInitialisers)
{
    // SetUpTestSuite has run the queue; an item made now would only be queued.
    EXPECT_TRUE(Utils::AppEntryRegistry::Contains("TestEcho"));
    EXPECT_TRUE(Utils::AppEntryRegistry::Contains("entry_help"));
    // Staying out of the registry also keeps TestLate out of the listings that other tests
    // compare.
    const Utils::AppEntryItem late("TestLate", [](const Utils::ArgStringList&) { return 0; }, true);
    EXPECT_FALSE(Utils::AppEntryRegistry::Contains("TestLate"));
}

TEST_F(AppEntryTest, ChoosesTheItemAndHandsItTheArguments)
{
    // 'name' is the item the program asks for by default, 'item' the one expected to run and
    // 'itemArgs' what it should receive.
    struct Case
    {
        const char* title;
        const char* name;
        bool debugMode;
        std::vector<std::string> args;
        const char* item;
        std::vector<std::string> itemArgs;
    };
    // In the override row "/entry" and "TestEcho" are consumed and only "x" is handed on, so the
    // status is 101. In the other rows the switch has no effect and stays among the arguments.
    const Case cases[] = {
        {"no arguments", "TestEcho", false, {}, "TestEcho", {}},
        {"debug override", "TestOther", true, {"/entry", "TestEcho", "x"}, "TestEcho", {"x"}},
        {"override only in debug mode", "TestOther", false, {"/entry", "TestEcho", "x"}, "TestOther",
         {"/entry", "TestEcho", "x"}},
        {"switch without a name", "TestOther", true, {"/entry"}, "TestOther", {"/entry"}},
        {"switch in capitals", "TestOther", true, {"/ENTRY", "TestEcho"}, "TestOther", {"/ENTRY", "TestEcho"}},
        {"switch not first", "TestOther", true, {"a", "/entry", "TestEcho"}, "TestOther", {"a", "/entry", "TestEcho"}},
    };
    for (const Case& c : cases)
    {
        // GoogleTest calls SetUp once per test, not per row; without this a row that ran nothing
        // could match what the row before it left.
        SetUp();
        EXPECT_EQ(Run(c.name, c.debugMode, c.args), 100 + static_cast<int>(c.itemArgs.size())) << c.title;
        EXPECT_EQ(g_lastItem, c.item) << c.title;
        EXPECT_EQ(g_lastArgs, c.itemArgs) << c.title;
    }
}

TEST_F(AppEntryTest, EmptyNameRunsTheHelpItem)
{
    ::testing::internal::CaptureStdout();
    // The requested help goes to standard output, unlike the list after a refusal, which goes to
    // m_out.
    const int res = Run("", false, {});
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(res, 0);
    EXPECT_TRUE(g_lastItem.empty());
    // Names in byte order: upper-case names first.
    EXPECT_EQ(OwnItems(printed), "Use: application.exe /entry <item name> [item params]\n"
                                 "\nRegistered items:\n    TestEcho\n    TestNoThread\n    TestOther\n    TestThrows\n    entry_help\n");
}

// An empty name after the switch is a mistake, not the help: refused with the list.
TEST_F(AppEntryTest, EmptyNameAfterTheSwitchIsRefused)
{
    for (const std::vector<std::string>& args : {std::vector<std::string>{"/entry", ""},
                                                  std::vector<std::string>{"/entry", "", "x"}})
    {
        // Drops the first round's message, which would otherwise precede the second's.
        m_out.str("");
        EXPECT_EQ(Run("TestOther", true, args), -1) << args.size();
        EXPECT_TRUE(g_lastItem.empty());
        EXPECT_EQ(OwnItems(m_out.str()), "AppEntry: can't found item '' (the mode's name after /entry is empty)\n"
                                         "\nRegistered items:\n    TestEcho\n    TestNoThread\n    TestOther\n"
                                         "    TestThrows\n    entry_help\n");
    }
    // Outside debug mode the switch is an ordinary argument, the empty word too.
    EXPECT_EQ(Run("TestOther", false, {"/entry", ""}), 102);
    EXPECT_EQ(g_lastArgs, (std::vector<std::string>{"/entry", ""}));
}

// The help takes no arguments: a surplus word is named, and nothing is listed.
TEST_F(AppEntryTest, TheHelpRefusesArguments)
{
    ::testing::internal::CaptureStdout();
    // The program path that Run puts in front is not counted, so the message says 1 given.
    const int res = Run("", false, {"extra"});
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(res, -1);
    EXPECT_EQ(printed, "entry_help: takes no arguments, 1 given\n");
}

TEST_F(AppEntryTest, UnknownNamePrintsTheListAndFails)
{
    // Here the default name itself is unknown, without any switch, and the message gives it
    // unquoted.
    EXPECT_EQ(Run("app", false, {"x"}), -1);
    EXPECT_TRUE(g_lastItem.empty());
    EXPECT_EQ(OwnItems(m_out.str()), "AppEntry: can't found item app\n\nRegistered items:\n"
                                     "    TestEcho\n    TestNoThread\n    TestOther\n    TestThrows\n    entry_help\n");
    // Names are compared exactly.
    EXPECT_EQ(Run("testecho", false, {}), -1);
}

// Calls Add directly, since an AppEntryItem made now would only be queued and never meet the
// existing name.
TEST_F(AppEntryDeathTest, DuplicateNameIsFatal)
{
    EXPECT_DEATH(Utils::AppEntryRegistry::Add("TestEcho", [](const Utils::ArgStringList&) { return 0; }, true),
                 AssertText("Duplicate AppEntry item: TestEcho"));
}

// The item runs guarded unless the system allows maximal diagnostics (then the exception goes on
// to the caller, as on every macOS from 10.9).
TEST_F(AppEntryDeathTest, EscapingExceptionHaltsNamingTheRegion)
{
    // The test main selects threadsafe death tests, whose child runs this test again from its
    // start, so these stores take effect in the child as well.
    Platform::g_osxDetected.AtomicStore(1);
    Platform::g_osxAllowMaxDiagnostic.AtomicStore(0);
    // The middle of the pattern lets any text, line breaks included, stand between the region's
    // name and the exception's message.
    EXPECT_DEATH(Run("TestThrows", false, {}),
                 Literal("Halt on unexpected exception at location Utils::AppEntry::Run") + "(.|\n)*item failed");

    // With 1 the exception reaches the caller, so this half needs no child process.
    Platform::g_osxAllowMaxDiagnostic.AtomicStore(1);
    EXPECT_THROW(Run("TestThrows", false, {}), std::runtime_error);
    Platform::g_osxDetected.AtomicStore(0);
}

// A thread the mode cannot start ends it with status 1 and the error's line, guarded or not.
TEST_F(AppEntryTest, ThreadThatCannotStartEndsTheModeWithStatusOneAndALine)
{
    // Both settings must give the same result: this error is turned into a status before the guard
    // or the caller sees it.
    for (const int maxDiagnostic : {0, 1})
    {
        Platform::g_osxDetected.AtomicStore(1);
        Platform::g_osxAllowMaxDiagnostic.AtomicStore(maxDiagnostic);
        m_out.str("");
        EXPECT_EQ(1, Run("TestNoThread", false, {}));
        // The words after the last colon are the system's text for EAGAIN, the code TestNoThread
        // raises.
        EXPECT_EQ("AppEntry: TestNoThread: Can't start thread Worker/main: Resource temporarily unavailable\n", m_out.str());
    }
    Platform::g_osxDetected.AtomicStore(0);
    Platform::g_osxAllowMaxDiagnostic.AtomicStore(0);
}

TEST_F(AppEntryDeathTest, RunsWithTheRecordedMainCommandLine)
{
    {
        // Runs only in the death test's child, so neither the recorded command line nor the exit
        // touches the test process. The parent cannot see the child's globals, so the verdict
        // travels as the exit status.
        const auto child = [&]()
        {
            char* argv[] = {const_cast<char*>("/bin/sh"), const_cast<char*>("/entry"),
                            const_cast<char*>("TestEcho"), const_cast<char*>("a"), const_cast<char*>("{"),
                            const_cast<char*>("b"), nullptr};
            // Six words are counted, without the null. Of "a", "{" and "b" only "a" may reach
            // TestEcho, which then returns 101.
            Utils::ExeName::Init(6, argv, "{", "}");
            const int res = Utils::AppEntryRun("TestOther", true);
            std::exit(res == 101 && g_lastItem == "TestEcho" && g_lastArgs == std::vector<std::string>{"a"} ? 0 : 1);
        };
        EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
    }
}

// The application start: the library search path, the start itself (once per process, so in a
// fresh process) and the exported Qt logging category.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>

#include <QByteArray>
#include <QLoggingCategory>
#include <QMessageLogger>
#include <QtGlobal>

#include "AppUtils/AppLoadingLog.h"
#include "ESS/ErrorsSubsystem.h"
#include "TestSupport/FreshProcess.h"
#include "TestSupport/RootLogCapture.h"
#include "Utils/ExeName.h"
#include "Utils/UtilsTestHelpers.h"
#include "VMware/Client/Halbern/AppLogHooks.h"
#include "VMware/Client/Halbern/AppStart.h"

namespace fs = boost::filesystem;

namespace
{
    const char* const c_var = "DYLD_LIBRARY_PATH";
    // The start of the record written when the variable changes; the new value follows directly,
    // so a test appends the expected path to it.
    const char* const c_debugLogLine = "R.UtilsDebugLog|Info|DYLD_LIBRARY_PATH=";

    // ---- the library search path ------------------------------------------------------------------

    struct PathCase
    {
        const char* name;
        // Unset and set to an empty string are separate cases, which a plain string could not tell
        // apart.
        std::optional<std::string> before;  // unset when empty
        std::string after;
        bool changed;  // and so written to the debug log
    };

    // Follows from the module path used in the test: from
    // "/apps/Client.app/Contents/PlugIns/BvHbVCh.so" the file name and "PlugIns" are dropped and
    // "Frameworks" is added. Defined before the table, whose rows are built from it at start-up in
    // the order of definition.
    const std::string c_frameworks = "/apps/Client.app/Contents/Frameworks";

    // A value that is not empty is kept in front and joined with a colon: "/opt/lib" becomes
    // "/opt/lib:/apps/Client.app/Contents/Frameworks". An unset or empty one gives the folder
    // alone, with no leading colon.
    const PathCase c_pathCases[] = {
        {"Unset", std::nullopt, c_frameworks, true},
        {"Empty", std::string(), c_frameworks, true},
        {"OtherFolder", std::string("/opt/lib"), "/opt/lib:" + c_frameworks, true},
        {"AlreadyThere", "/opt/lib:" + c_frameworks, "/opt/lib:" + c_frameworks, false},
        // A plain substring search: a longer folder that starts with the path counts as present.
        {"InsideALongerFolder", c_frameworks + "2", c_frameworks + "2", false},
    };

    void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

    class LibraryPathTest : public ::testing::TestWithParam<PathCase>
    {
    protected:
        // The environment belongs to the whole process, so the value found is kept for the
        // destructor to put back. Asking whether it is set first matters, as qgetenv gives an
        // empty array both for an unset and for an empty variable.
        LibraryPathTest() : m_saved(qEnvironmentVariableIsSet(c_var) ? std::optional(qgetenv(c_var)) : std::nullopt) {}
        ~LibraryPathTest() override { Set(m_saved); }

        static void Set(const std::optional<QByteArray>& value)
        {
            if (value)
                qputenv(c_var, *value);
            else
                qunsetenv(c_var);
        }

    private:
        std::optional<QByteArray> m_saved;
    };

    TEST_P(LibraryPathTest, AppendsTheFrameworksFolderOnce)
    {
        const PathCase& c = GetParam();
        // Set before the capture and before the call, so the case does not depend on what the
        // process inherited.
        Set(c.before ? std::optional(QByteArray::fromStdString(*c.before)) : std::nullopt);
        TestSupport::RootLogCapture capture;

        libVMware::details::ExtendLibrarySearchPath("/apps/Client.app/Contents/PlugIns/BvHbVCh.so");

        EXPECT_EQ(c.after, qgetenv(c_var).toStdString());
        // With no change the list is empty, so the test also fails if an unchanged path is logged.
        const std::vector<std::string> expected =
            c.changed ? std::vector<std::string>{c_debugLogLine + c.after} : std::vector<std::string>{};
        EXPECT_EQ(expected, capture.Lines());
    }

    INSTANTIATE_TEST_SUITE_P(Values, LibraryPathTest, ::testing::ValuesIn(c_pathCases),
                             [](const auto& info) { return std::string(info.param.name); });

    // ---- the start ----------------------------------------------------------------------------------

    void RaiseAndCatch(const char* text)
    {
        // The exception must not leave this function: the checks after the call still have to run.
        try
        {
            ESS_THROW(ESS::Exception, text);
        }
        catch (const ESS::Exception&)
        {
        }
    }

    // Runs in a process of its own, since it records the executable, changes the environment and
    // registers hooks for the whole process. The order is start, check the records, check the
    // hooks, drop the handle, check that the hooks are gone.
    void StartAndStop(TestSupport::FreshChecks& check)
    {
        UtilsTest::TempDir dir;
        // The executable lies in "PlugIns", so the expected library folder is its sibling
        // "Frameworks" under the same "Client.app".
        const fs::path exe = dir.Path() / "Client.app" / "PlugIns" / "module";
        fs::create_directories(exe.parent_path());
        std::ofstream(exe.string()) << "";
        // Inherited values would spoil the checks: an old library path would stay in front of the
        // new folder, and a polling value of -1 would pass without the start having set it.
        qunsetenv(c_var);
        qunsetenv("QT_BEARER_POLL_TIMEOUT");
        // The "{" divides the arguments, as the ARGS record below shows: the executable and "a"
        // form the main list, the executable again and "b" the split one. Each has two entries,
        // and the brace is in neither.
        std::vector<std::string> args = {exe.string(), "a", "{", "b"};
        std::vector<char*> argv;
        // The pointers lead into the strings of args, which must neither change nor go while argv
        // is in use.
        for (std::string& arg : args)
            argv.push_back(arg.data());
        AppUtils::AppLoadingLog();  // the nodes log their own creation: made before the capture
        libVMware::QtMsgLog();
        libVMware::EssLog();
        TestSupport::RootLogCapture capture;

        // The handle keeps the hooks in place and is therefore held until the messages below have
        // been checked.
        std::unique_ptr<Utils::IVirtualDestroy> handle = AppStartWithAsyncDest(4, argv.data());

        check.Equal(Utils::ExeName::Instance().GetExeName().string(), exe.string(), "executable");
        const std::string frameworks = (dir.Path() / "Client.app" / "Frameworks").string();
        check.Equal(qgetenv(c_var).toStdString(), frameworks, "library path");
        check.Equal(qgetenv("QT_BEARER_POLL_TIMEOUT").toStdString(), std::string("-1"), "bearer polling");
        const std::string debugLog = "R.UtilsDebugLog|Info|";
        // The complete list in its order; a record more, fewer or elsewhere fails the comparison.
        // The ARGS record spans several lines and ends with a line break of its own, so an empty
        // line follows it in the joined text.
        const std::vector<std::string> expected = {
            "R.Loading|Info|main()",
            c_debugLogLine + frameworks,
            debugLog,
            debugLog + std::string(36, '-'),
            debugLog,
            debugLog + " Started...",
            debugLog + "ARGS:\n    main[2]: " + exe.string() + " a \n    splitted[2]: " + exe.string() +
                " b \nBinary: " + exe.string() + "\n",
            debugLog,
        };
        std::string expectedText;
        for (const std::string& line : expected)
            expectedText += line + "\n";
        check.Equal(capture.All(), expectedText, "records of the start");

        capture.Clear();
        QMessageLogger(nullptr, 0, nullptr, "default").warning("hooked warning");
        RaiseAndCatch("hooked exception");
        check.Equal(capture.Count("R.QtMsg|QtWarning|hooked warning"), 1u, "Qt message while started");
        check.Equal(capture.Count("R.ESS|Error|Exception"), 1u, "exception while started");

        handle.reset();
        // Cleared after the reset, so records written by the stop itself do not count and the
        // zeros below speak only for the late message and exception.
        capture.Clear();
        QMessageLogger(nullptr, 0, nullptr, "default").warning("late warning");
        RaiseAndCatch("late exception");
        check.Equal(capture.Count("R.QtMsg|"), 0u, "Qt message after the handle");
        check.Equal(capture.Count("R.ESS|"), 0u, "exception after the handle");
    }

    TEST(AppStartDeathTest, StartsTheFrameworkAndTheHandleRemovesTheHooks)
    {
        BV_EXPECT_IN_FRESH_PROCESS(&StartAndStop);
    }

    // Called only inside a death test: the first start has to succeed, and its handle is still
    // held when the second one begins.
    void StartTwice()
    {
        UtilsTest::TempDir dir;
        const fs::path exe = dir.Path() / "module";
        std::ofstream(exe.string()) << "";
        std::string arg = exe.string();
        char* argv[] = {arg.data(), nullptr};
        auto first = AppStartWithAsyncDest(1, argv);
        auto second = AppStartWithAsyncDest(1, argv);
    }

    TEST(AppStartDeathTest, ASecondStartIsFatal)
    {
        // The first start records the executable's name and the second finds it already set. Both
        // happen in the child process, so the test process itself remains without a start.
        EXPECT_DEATH(StartTwice(), "g_pExeName == 0");
    }

    TEST(AppStartTest, TheQtCategoryIsMadeOnce)
    {
        QLoggingCategory& category = g_qtLogCatergoryAppStart();
        // The addresses are compared, as two separate categories of the same name would pass a
        // check of the name alone.
        EXPECT_EQ(&category, &g_qtLogCatergoryAppStart());
        EXPECT_STREQ("halbern.appstart", category.categoryName());
    }
}

// The abnormal-exit recorder. It reads the recorded executable and the debug mode, both once per
// process, so each case runs in a fresh one; the exit handles are told as the fatal exit tells
// them (the real fatal exit is seen end to end in the plug-in's module tests).

#include <cerrno>
#include <fstream>
#include <system_error>
#include <iterator>
#include <string>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "AppUtils/ConfigTestHelpers.h"
#include "AppUtils/LogAbnormalExit.h"
#include "Platform/PlatformExit.h"
#include "TestSupport/FreshProcess.h"

namespace fs = boost::filesystem;

namespace
{
    const char* const c_name = "module_last_abnormal_exit.txt";

    // Calls the exit handles directly without ending the process, so a case can look at the file
    // afterwards. The recorder writes for stage 0 and ignores stage 1.
    void NotifyExit(int stage, const std::wstring& report)
    {
        Platform::ExitInformation info;
        info.stage = stage;
        info.report = report;
        info.message = report;
        Platform::NotifyExitHandles(info);
    }

    // Binary mode keeps the bytes as written, including the byte-order mark. A missing file reads
    // as an empty string.
    std::string Read(const fs::path& path)
    {
        std::ifstream in(path.string(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // One line with the writer's time prefix, after a byte-order mark when the file was new.
    bool HoldsOneReport(const std::string& content, const std::string& report)
    {
        // The dot has to match line breaks as well, because a report may span several lines.
        const QRegularExpression line("^\uFEFF?[0-9]{1,2}\\.[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}: (.*)$",
                                      QRegularExpression::DotMatchesEverythingOption);
        const QRegularExpressionMatch match = line.match(QString::fromStdString(content));
        // The capture runs to the end of the file, so a second report appended after the first
        // would make the comparison fail. This is how the checks tell replacing from appending.
        return match.hasMatch() && match.captured(1).toStdString() == report + "\n";
    }

    // Without a debug.mode file beside the executable the recorder has an empty path, and a
    // notification leaves no file.
    void WithoutMarker(TestSupport::FreshChecks& check)
    {
        UtilsTest::TempDir dir;
        AppUtilsTest::RecordExecutable(dir.Path());
        const AppUtils::LogAbnormalExit recorder(c_name);

        NotifyExit(0, L"report");

        check.Expect(recorder.FilePath().empty(), "no path");
        check.Expect(!fs::exists(dir.Path() / c_name), "no file");
    }

    void WithMarker(TestSupport::FreshChecks& check)
    {
        UtilsTest::TempDir dir;
        AppUtilsTest::RecordExecutable(dir.Path());
        // The file's presence is what counts, so it is empty. It has to exist before the recorder
        // is built, since the mode is read once.
        AppUtilsTest::WriteFile(dir.Path() / "debug.mode", "");
        const AppUtils::LogAbnormalExit recorder(c_name);
        const fs::path file = dir.Path() / c_name;
        check.Equal(recorder.FilePath().string(), file.string(), "path beside the executable");

        NotifyExit(0, L"first report\nsecond line");
        check.Expect(HoldsOneReport(Read(file), "first report\nsecond line"), "first report: " + Read(file));

        // The file must still hold the stage 0 report, so a later stage of the same exit does not
        // overwrite the useful text.
        NotifyExit(1, L"final stage");
        check.Expect(HoldsOneReport(Read(file), "first report\nsecond line"), "the final stage is ignored");

        NotifyExit(0, L"next report");
        check.Expect(HoldsOneReport(Read(file), "next report"), "replaced: " + Read(file));
    }

    void FileCannotBeWritten(TestSupport::FreshChecks& check)
    {
        UtilsTest::TempDir dir;
        AppUtilsTest::RecordExecutable(dir.Path());
        AppUtilsTest::WriteFile(dir.Path() / "debug.mode", "");
        // A folder that already has the report's name makes opening it for writing fail with
        // EISDIR.
        fs::create_directory(dir.Path() / c_name);
        const AppUtils::LogAbnormalExit recorder(c_name);

        // The error stream is captured just around the notification, so the text examined comes
        // from that call.
        testing::internal::CaptureStderr();
        NotifyExit(0, L"report");
        const std::string err = testing::internal::GetCapturedStderr();

        // The expected reason is built from the same error code, so the check does not depend on
        // the system's wording. The leading line break puts the message on a line of its own.
        const std::string line = "\nLogAbnormalExit: can't write " + (dir.Path() / c_name).string() + ": " +
                                 std::generic_category().message(EISDIR);
        check.Expect(err.find(line) != std::string::npos, "reported with the system's reason: " + err);
        check.Expect(fs::is_directory(dir.Path() / c_name), "the folder stays");
    }
}

// GoogleTest runs suites whose names end in DeathTest before the others.
TEST(LogAbnormalExitDeathTest, NothingOutsideDebugMode)
{
    BV_EXPECT_IN_FRESH_PROCESS(&WithoutMarker);
}

TEST(LogAbnormalExitDeathTest, InDebugModeTheFileHoldsTheLatestReport)
{
    BV_EXPECT_IN_FRESH_PROCESS(&WithMarker);
}

// The checks that follow the failed write run only if the notification returns, which shows that
// the failure does not stop the exit.
TEST(LogAbnormalExitDeathTest, AFailureGoesToTheErrorStreamAndTheExitGoesOn)
{
    BV_EXPECT_IN_FRESH_PROCESS(&FileCannotBeWritten);
}

// The diagnostic entry modes run through the entry-mode launcher as a user runs them, in debug
// mode: the log benchmark, the storage self-test and the tagged-value check.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "VMware/Module/LauncherFixture.h"

using namespace ModuleTest;

namespace
{
    class DiagnosticModesTest : public LauncherFixture
    {
    protected:
        void SetUp() override
        {
            LauncherFixture::SetUp();
            DebugMode();
        }
    };

    std::vector<std::string> Lines(const std::string& text)
    {
        std::vector<std::string> lines;
        std::size_t at = 0;
        for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', at))
        {
            lines.push_back(text.substr(at, end - at));
            at = end + 1;
        }
        if (at < text.size())
            lines.push_back(text.substr(at));
        return lines;
    }

    // The result line of a profile: its rate, or "Too fast" when it took under 100 ms.
    bool IsResultLine(const std::string& line, const std::string& profile)
    {
        static const QRegularExpression rate(
            "^[0-9]+(\\.[0-9][0-9][KMGTP])? rec/sec for profile '(.*)'; elapsed [0-9]+ ms$");
        const QRegularExpressionMatch m = rate.match(QString::fromStdString(line));
        if (m.hasMatch())
            return m.captured(2).toStdString() == profile;
        return line == "Too fast for profile '" + profile + "'";
    }

    TEST_F(DiagnosticModesTest, LogBenchPrintsItsSixProfilesInOrder)
    {
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(Path("tmp"))));
        m_env["TMPDIR"] = Path("tmp");
        const EmulatorRun run = Run({"/entry", "BvLogBenchV2"});

        EXPECT_EQ(0, run.status) << run.err;
        const std::vector<std::string> profiles = {
            "active for load CharFormat; dev file; fmt csv",  "active for load CharFormat; dev null; fmt csv",
            "active for load CharFormat; dev null; fmt null", "active for load CharStr; dev null; fmt null",
            "active for load WCharStr; dev null; fmt null",   "non-active for load CharFormat; dev file; fmt csv",
        };
        const std::vector<std::string> lines = Lines(run.out);
        ASSERT_EQ(profiles.size(), lines.size()) << run.out;
        for (std::size_t i = 0; i < lines.size(); ++i)
            EXPECT_TRUE(IsResultLine(lines[i], profiles[i])) << lines[i];

        // The two file profiles write a file each in the temporary folder, for the owner only; the
        // sixth profile's node takes level 1 only, so none of its records reach its file.
        const QDir tmp(QString::fromStdString(Path("tmp")));
        std::map<std::string, std::string> fileOf;  // profile -> file text
        for (const QFileInfo& info : tmp.entryInfoList({"log_*.log"}, QDir::Files))
        {
            EXPECT_EQ(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser, info.permissions())
                << info.fileName().toStdString();
            const std::string text = ReadFile(info.filePath().toStdString());
            for (const std::string& profile : {profiles[0], profiles[5]})
                if (text.find("|Profile: " + profile + "\n") != std::string::npos)
                    fileOf[profile] = text;
        }
        ASSERT_EQ(2u, fileOf.size());
        const std::string& first = fileOf[profiles[0]];
        EXPECT_NE(std::string::npos, first.find("| [Info] |loop 0 value\n"));
        EXPECT_NE(std::string::npos, first.find("| [Info] |loop 131071 value\n"));
        EXPECT_EQ(std::string::npos, first.find("|loop 131072 value"));
        EXPECT_EQ(std::string::npos, fileOf[profiles[5]].find("|loop "));
    }

    TEST_F(DiagnosticModesTest, LogBenchLoopOfNoRecordsIsTooFast)
    {
        const EmulatorRun run = Run({"/entry", "BvLogBenchLoopV2", "0"});

        EXPECT_EQ(0, run.status) << run.err;
        EXPECT_EQ("Too fast for profile 'active for load WCharStr; dev null; fmt csv'\n", run.out);
    }

    // A count that is no number: EntryArgumentsTest.cpp.

    TEST_F(DiagnosticModesTest, StorageSelfTestPassesTwiceInARow)
    {
        for (int i = 0; i < 2; ++i)
        {
            const EmulatorRun run = Run({"/entry", "MapCryptoStorage"});
            EXPECT_EQ(0, run.status) << i << ": " << run.err;
            EXPECT_EQ("", run.out) << i;
        }
        // One file name in the current folder, with its two entries, values scrambled.
        const std::vector<std::string> lines = Lines(ReadFile(Path("C:\\Tmp\\InstStorage.txt")));
        ASSERT_EQ(2u, lines.size());
        for (const std::string& line : lines)
        {
            EXPECT_EQ(0u, line.rfind("Name=http://", 0)) << line;
            EXPECT_EQ(std::string::npos, line.find("1234")) << line;
        }
    }

    // A file the self-test cannot use is a failure with a line and status 1, not an abort.
    TEST_F(DiagnosticModesTest, StorageSelfTestReportsAFileItCannotUse)
    {
        const std::string name = "C:\\Tmp\\InstStorage.txt";
        const std::string utf16("\xFF\xFEN\0", 4);
        const struct
        {
            const char* what;
            const char* reason;
        } cases[] = {{"a folder", "can`t open"}, {"UTF-16", "can`t read"}};
        for (const auto& c : cases)
        {
            if (std::string(c.what) == "a folder")
                ASSERT_TRUE(QDir().mkpath(QString::fromStdString(Path(name))));
            else
                WriteFile(name, utf16);
            const EmulatorRun run = Run({"/entry", "MapCryptoStorage"});
            EXPECT_EQ(1, run.status) << c.what << ": " << run.err;
            EXPECT_EQ("MapCryptoStorage: " + name + " - " + c.reason + "\n", run.out) << c.what;
            if (std::string(c.what) == "a folder")
                ASSERT_TRUE(QDir(QString::fromStdString(Path(name))).removeRecursively());
            else
                EXPECT_EQ(utf16, ReadFile(Path(name))) << c.what;
        }
    }

    TEST_F(DiagnosticModesTest, TaggedValueTestPasses)
    {
        const EmulatorRun run = Run({"/entry", "TaggedValueTest"});

        EXPECT_EQ(0, run.status) << run.err;
        EXPECT_EQ("", run.out);
    }
}

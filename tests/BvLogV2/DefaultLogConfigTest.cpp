/*
 * Checks which directions a log root starts with and how they behave: a file in the temporary
 * folder and a store in memory. The fixture points TMPDIR at the test's own folder before a
 * LogRoot is constructed, because the constructor is what creates the file there. The tests then
 * compare three views of the same records: the bytes in the file, the text of DirectionsInfo and
 * the copies taken from the collector. Cases that alter the process-wide root run in a child
 * process, which reports through its exit code and the error stream.
 */
#include <cstdlib>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem/operations.hpp>
#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "BvLogV2/BvLogTagV2.h"
#include "BvLogV2/DefaultCfg/DefaultLogConfig.h"
#include "BvLogV2/DefaultCfg/DevNull.h"
#include "BvLogV2/DefaultCfg/FormatterCollector.h"
#include "BvLogV2/DefaultCfg/NullFormatter.h"
#include "BvLogV2/Log.h"
#include "BvLogV2/LogDirections.h"
#include "BvLogV2/LogInstance.h"
#include "BvLogV2/LogRecord.h"
#include "BvLogV2/LogRoot.h"
#include "BvLogV2/Output/LogFileOutputBase.h"
#include "LogFileTestHelpers.h"
#include "LogTestHelpers.h"
#include "Utils/DelayInit.h"
#include "Utils/ExeName.h"
#include "Utils/LockGuard.h"
#include "Utils/TextFileWriter.h"

namespace fs = boost::filesystem;

namespace
{
    using BvLogTest::Pid;
    using BvLogTest::ReadBytes;

    // Lists one level, folders included, in whatever order the system gives; callers therefore
    // compare it only where a single entry is expected.
    std::vector<fs::path> FilesIn(const fs::path& folder)
    {
        std::vector<fs::path> files;
        for (fs::directory_iterator it(folder), end; it != end; ++it)
            files.push_back(it->path());
        return files;
    }

    // Copies of what a root's collector holds, taken under the root's mutex.
    std::vector<BvLogV2::LogRecord> Collected(BvLogV2::LogRoot& root)
    {
        std::vector<BvLogV2::LogRecord> records;
        root.ChangeDirections([&](BvLogV2::LogDirections& d) {
            Utils::LockGuard lock(root.LogMutex());
            // A direction with another formatter, such as the CSV one of the file, yields null
            // from the cast and is passed over.
            for (const auto& dir : d.m_list)
                if (auto* c = dynamic_cast<BvLogV2::FormatterCollector*>(dir.m_formatter.get()))
                    for (const auto& r : c->m_records)
                        records.push_back(*r);
        });
        return records;
    }

    // Each test gets a temporary folder of its own as the system's.
    class DefaultLogConfigTest : public BvLogTest::FileTest
    {
    protected:
        DefaultLogConfigTest() : m_oldTmp(std::getenv("TMPDIR"))
        {
            // Has to come before SetTmp: a process-wide root first made afterwards would put its
            // file into the test's folder and upset the counts of FilesIn.
            BvLogV2::Instance();  // the process-wide root stays where it is
            SetTmp(Dir());
        }
        ~DefaultLogConfigTest() override { ::setenv("TMPDIR", m_oldTmp.c_str(), 1); }

        static void SetTmp(const fs::path& folder) { ::setenv("TMPDIR", folder.c_str(), 1); }

        // The value of TMPDIR from before the test, read in the initialiser list, so ahead of
        // SetTmp in the constructor's body; the destructor puts it back for the tests that follow.
        std::string m_oldTmp;
    };
}

TEST_F(DefaultLogConfigTest, NewRootKeepsRecordsInTheTemporaryFileAndInMemory)
{
    BvLogV2::LogRoot root;
    // Listed before any record is added: the file exists as soon as the root does.
    const std::vector<fs::path> files = FilesIn(Dir());
    ASSERT_EQ(files.size(), 1u);
    const fs::path file = files[0];
    EXPECT_TRUE(BvLogTest::IsAutoName(file.filename().string()))
        << file;
    // lstat describes the entry itself, so a symbolic link would show its own mode rather than
    // that of its target. The mask 0777 drops the file type bits, leaving read and write for the
    // owner alone.
    struct stat st;
    ASSERT_EQ(::lstat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    root.RootNode().Add(*BvLogV2::g_info, "first {}", 1);
    root.RootNode().Add(*BvLogV2::g_info, "");

    const std::wstring info = root.DirectionsInfo();
    const std::vector<BvLogV2::LogRecord> records = Collected(root);
    // The expected text takes its record count from the copies, so the number reported by the
    // collector must agree with what it really holds.
    EXPECT_EQ(info,
              L"id 'tmp-file'; formatter CsvFormatter; device LogFileOutput '" + file.wstring() +
                  L"'\nid 'mem-store'; formatter FormatterCollector 'stored " + std::to_wstring(records.size()) +
                  L" record(s)'; device DevNull");

    // The switch record comes first in both, then the root node's own, then ours (an empty text
    // included).
    ASSERT_GE(records.size(), 4u);
    EXPECT_EQ(records[0].m_path, "R");
    // rfind with position 0 can match only at the start, so this is a prefix test. Nothing stands
    // between "before:" and "after:" because the new root had no directions yet. The wording has
    // to match the logged text letter for letter.
    EXPECT_EQ(records[0].m_text.rfind(L"Log directins switch\nbefore:\n\nafter:\nid 'tmp-file'", 0), 0u);
    EXPECT_EQ(records[records.size() - 2].m_text, L"first 1");
    EXPECT_EQ(records.back().m_text, L"");

    const std::string text = ReadBytes(file);
    const std::string start = "\xEF\xBB\xBF" "time|thread|path|tag|data\n";
    ASSERT_EQ(text.compare(0, start.size(), start), 0) << text;
    // Cuts out the first line after the header; substr wants a length, hence the subtraction. The
    // text looked for ends at "switch", ahead of the record's first line break, so the check does
    // not depend on how line breaks are written.
    const std::string firstRecord = text.substr(start.size(), text.find('\n', start.size()) - start.size());
    EXPECT_NE(firstRecord.find("| [R] | [LogInfo] |Log directins switch"), std::string::npos) << firstRecord;
    EXPECT_NE(text.find("| [R] | [Info] |first 1\n"), std::string::npos);
}

// A temporary folder whose name holds a dot (what mktemp -d makes) keeps the early log inside it,
// under the automatic name, however TMPDIR writes it; nothing is left beside it.
TEST_F(DefaultLogConfigTest, TemporaryFolderWithADotHoldsTheFile)
{
    const fs::path folder = Dir() / "tmp.AbC123";
    fs::create_directory(folder);
    for (const std::string& tmp : {folder.string(), folder.string() + "/", folder.string() + "//"})
    {
        SetTmp(tmp);
        {
            BvLogV2::LogRoot root;
            const std::vector<fs::path> files = FilesIn(folder);
            ASSERT_EQ(files.size(), 1u) << tmp;
            EXPECT_TRUE(BvLogTest::IsAutoName(files[0].filename().string())) << tmp << ": " << files[0];
            // The parent must hold the folder and nothing else; a file named after the folder,
            // with the part behind the dot taken for an extension, would show up here.
            EXPECT_EQ(FilesIn(Dir()), std::vector<fs::path>{folder}) << tmp;
        }
        // The root is already destroyed at the end of the inner block. Starting again with an
        // empty folder keeps the expected count at one file for the next spelling.
        fs::remove_all(folder);
        fs::create_directory(folder);
    }
}

// A temporary folder that cannot be made (below a file) or written costs the early log its file,
// never its start: the root is made with the memory store alone, which keeps every record, and
// the error stream says why.
TEST_F(DefaultLogConfigTest, UnusableTemporaryFolderLeavesTheEarlyLogInMemory)
{
    BvLogTest::WriteBytes(Dir() / "file", "x");
    // Mode 0555 lets the folder be listed but not written to, unlike the first case, where the
    // folder cannot even be created.
    const fs::path readOnly = Dir() / "ro";
    fs::create_directory(readOnly);
    ::chmod(readOnly.c_str(), 0555);
    const bool refused = ::access(readOnly.c_str(), W_OK) != 0;  // root may write there all the same
    // One temporary folder and whether the file is expected to fail there. With fails false the
    // same checks demand the opposite: a file direction in front and no message.
    struct Case
    {
        fs::path tmp;
        bool fails;
    };
    for (const Case& c : {Case{Dir() / "file" / "sub", true}, Case{readOnly, refused}})
    {
        SCOPED_TRACE(c.tmp.string());
        SetTmp(c.tmp);
        std::ostringstream err;
        // Only the construction is captured. The old buffer goes back before the first ASSERT,
        // which could leave the test while std::cerr still pointed at the local err.
        std::streambuf* const old = std::cerr.rdbuf(err.rdbuf());
        std::unique_ptr<BvLogV2::LogRoot> root;
        EXPECT_NO_THROW(root = std::make_unique<BvLogV2::LogRoot>());
        std::cerr.rdbuf(old);
        ASSERT_TRUE(root);
        root->RootNode().Add(*BvLogV2::g_info, "kept");
        const std::wstring info = root->DirectionsInfo();
        // The file direction normally comes first, so a text that begins with the memory store
        // means there is no file.
        EXPECT_EQ(info.rfind(L"id 'mem-store'", 0) == 0, c.fails) << info;
        // Compared up to the opening bracket only, since the reason inside it differs from case to
        // case.
        EXPECT_EQ(err.str().rfind("BvLog: no early log file in '" + c.tmp.string() + "' (", 0) == 0, c.fails)
            << err.str();
        const std::vector<BvLogV2::LogRecord> records = Collected(*root);
        ASSERT_FALSE(records.empty());
        EXPECT_EQ(records.back().m_text, L"kept");
    }
    ::chmod(readOnly.c_str(), 0755);
}

TEST(FormatterCollectorTest, KeepsCopiesAndCountsThem)
{
    BvLogV2::FormatterCollector collector;
    EXPECT_EQ(collector.Info(), L"stored 0 record(s)");
    BvLogV2::LogRecord record;
    record.m_path = "R.A";
    record.m_text = L"one";
    // Format stores the record and returns empty text, so a device behind this formatter gets
    // nothing to write.
    EXPECT_EQ(collector.Format(record), L"");
    record.m_text = L"";
    collector.Format(record);
    // The same object went in twice, as "one" and then as empty text. Had the collector kept
    // references, both entries would now read "changed later".
    record.m_text = L"changed later";
    EXPECT_EQ(collector.Info(), L"stored 2 record(s)");
    ASSERT_EQ(collector.m_records.size(), 2u);
    EXPECT_EQ(collector.m_records[0]->m_text, L"one");
    EXPECT_EQ(collector.m_records[1]->m_text, L"");
    EXPECT_EQ(collector.m_records[1]->m_path, "R.A");
    EXPECT_EQ(collector.Header(), L"");
    EXPECT_EQ(collector.Footer(), L"");

    BvLogV2::NullFormatter null;
    EXPECT_EQ(null.Format(record) + null.Header() + null.Footer() + null.Info(), L"");
    EXPECT_EQ(BvLogV2::DevNull().Info(), L"");
}

// The process-wide root is changed for good here: each case runs in a process of its own.
namespace
{
    // Gives the file name of the "tmp-file" direction, or an empty path when there is no such
    // direction or its device is not a file output. DeleteTwice relies on the empty result to see
    // that the direction is gone.
    fs::path DefaultTmpFile()
    {
        fs::path name;
        BvLogV2::Instance().ChangeDirections([&](BvLogV2::LogDirections& d) {
            for (const auto& dir : d.m_list)
                if (dir.m_id == "tmp-file")
                    if (auto* file = dynamic_cast<BvLogV2::LogFileOutputBase*>(dir.m_device.get()))
                        name = file->FileName();
        });
        return name;
    }

    // Ends the child process. EXPECT_EXIT matches its pattern against the error stream, so the
    // verdict goes there, with exit code 0 or 1 beside it.
    void Check(bool ok, const std::string& what)
    {
        std::cerr << (ok ? "ok" : "failed: " + what);
        std::exit(ok ? 0 : 1);
    }
    void DeleteTwice()
    {
        // The name must be fetched first: once the direction is dropped, nothing in the root leads
        // to the file any more.
        const fs::path file = DefaultTmpFile();
        const bool existed = !file.empty() && fs::exists(file);
        BvLogV2::DeleteDefaultTmpFile();
        const bool gone = !fs::exists(file) && DefaultTmpFile().empty();
        BvLogV2::DeleteDefaultTmpFile();  // nothing left to do
        const std::wstring info = BvLogV2::Instance().DirectionsInfo();
        // Directions are listed one per line, so a text without a line break that starts with the
        // memory store means exactly that one is left.
        Check(existed && gone && info.rfind(L"id 'mem-store'", 0) == 0 && info.find(L'\n') == std::wstring::npos,
              file.string());
    }

    void DeleteWithoutAFileDevice()
    {
        auto capture = boost::make_shared<BvLogTest::CaptureFormatter>();
        auto device = boost::make_shared<BvLogTest::CaptureDevice>();
        BvLogV2::Instance().ChangeDirections([&](BvLogV2::LogDirections& d) {
            d.m_list.clear();
            // Carries the id that the deletion looks for, but a device that is no file output; the
            // capturing direction added next receives the resulting warning.
            d.Add({"tmp-file", boost::make_shared<BvLogV2::NullFormatter>(), boost::make_shared<BvLogV2::DevNull>()});
            d.Add({"cap", capture, device});
        });
        // Drops what was captured during the switch, so that a match below can only come from the
        // deletion.
        capture->m_records.clear();
        BvLogV2::DeleteDefaultTmpFile();
        bool warned = false;
        for (const auto& r : capture->m_records)
        {
            const std::wstring tail = L" cast error";
            // The text must be longer than the 11 characters of the tail, which also keeps the
            // unsigned subtraction from wrapping around on short records.
            warned = warned ||
                (r.m_tag == "Warning" && r.m_path == "R" && r.m_text.size() > tail.size() &&
                 r.m_text.compare(r.m_text.size() - tail.size(), tail.size(), tail) == 0);
        }
        // After the failed cast the direction must still be in place and first.
        Check(warned && BvLogV2::Instance().DirectionsInfo().rfind(L"id 'tmp-file'", 0) == 0, "no warning");
    }

    void RunInitialisers(const fs::path& root, bool debugMode)
    {
        BvLogTest::WriteBytes(root / "app", "");
        if (debugMode)
            BvLogTest::WriteBytes(root / "debug.mode", "");
        std::string exe = (root / "app").string();
        char* argv[] = {&exe[0], nullptr};
        // The executable's name is set before the delayed initialisers run, so that they can find
        // debug.mode in the folder of "app".
        Utils::ExeName::Init(1, argv, "{", "}");
        Utils::DelayInitHost::Inst().DoInit();
        Check(BvLogV2::Instance().FailOnDetachedChildren() == debugMode, "flag");
    }
}

TEST(DefaultLogConfigDeathTest, DeleteDefaultTmpFileDropsTheDirectionAndTheFile)
{
    EXPECT_EXIT(DeleteTwice(), ::testing::ExitedWithCode(0), "ok");
}

TEST(DefaultLogConfigDeathTest, TmpFileWithoutAFileDeviceIsACastError)
{
    EXPECT_EXIT(DeleteWithoutAFileDevice(), ::testing::ExitedWithCode(0), "ok");
}

TEST(DefaultLogConfigDeathTest, DelayedInitialiserTakesTheDebugMode)
{
    for (const bool debugMode : {false, true})
    {
        // A new folder for each value. The child leaves through std::exit, which destroys no
        // locals, so the folder is removed here in the parent.
        QTemporaryDir dir;
        EXPECT_EXIT(RunInitialisers(fs::path(dir.path().toStdString()), debugMode), ::testing::ExitedWithCode(0), "ok")
            << debugMode;
    }
}

/*
 * Exercises the file and console outputs of the log on real files: how a configured path becomes a
 * file name, which bytes reach the file, which paths are refused, and what happens once a write
 * fails. Tests of names and bytes go through CreateLogFileOutput and read the file back, while
 * most tests of failure use ScriptedOutput, whose result the test switches between two writes. The
 * free space check and the last alert belong to the whole process, so tests set or clear them
 * before the write that matters, and the alert is read only after waiting for it. Code that ends
 * the process or uses up its threads runs in a child.
 */
#include <cerrno>
#include <cstdlib>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem/operations.hpp>
#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <QDateTime>

#include "BvLogV2/Output/LogCoutOutput.h"
#include "BvLogV2/Output/LogFileOutput.h"
#include "LogFileTestHelpers.h"
#include "TestSupport/ProcessCap.h"
#include "TestSupport/RootLogCapture.h"
#include "Utils/ExeName.h"
#include "Utils/ExitGate.h"
#include "Utils/TextFileWriter.h"

namespace fs = boost::filesystem;

namespace
{
    using BvLogTest::FileTest;
    using BvLogTest::Pid;
    using BvLogTest::ReadBytes;

    // The UTF-8 byte order mark, expected once in a file, in front of its first text.
    const std::string c_fileBom = "\xEF\xBB\xBF";

    // A file output whose writes succeed or fail as the test says.
    class ScriptedOutput : public BvLogV2::LogFileOutputBase
    {
    public:
        // The base resolves the path and decides whether the output is enabled; WriteImpl below is
        // reached only while it is.
        explicit ScriptedOutput(const std::wstring& path) : LogFileOutputBase(path) {}

        // Read at each write, so a test can let the first texts pass and then make the next one
        // fail.
        bool m_result = true;
        std::vector<std::wstring> m_texts;

    private:
        bool WriteImpl(const std::wstring& text) override
        {
            // Kept before the result is returned, so a text whose write failed is in the list too.
            // A text missing from it was held back by the base class.
            m_texts.push_back(text);
            return m_result;
        }
    };

    // Every automatic name a file made between the two moments can have.
    std::set<std::string> AutoNames(const QDateTime& from, const QDateTime& to, const std::string& suffix)
    {
        // The names hold whole seconds, so the range is widened by one second at both ends.
        // Without that, a start at 5.9 s and an end at 6.1 s would give only the name for second
        // 5, as the next step, 6.9 s, lies past the end.
        std::set<std::string> names;
        for (QDateTime t = from.addSecs(-1); t <= to.addSecs(1); t = t.addSecs(1))
            names.insert(t.toString("'log_'yyMMdd_hhmmss").toStdString() + "_pid" + Pid() + suffix + ".log");
        return names;
    }

    class FileOutputTest : public FileTest
    {
    protected:
        // The check outlives the test that set it, and its lambda may refer to locals of that
        // test, so it is taken out before another test runs.
        ~FileOutputTest() override { BvLogV2::details::SetLowDiskSpaceCheck({}); }
    };
}

TEST_F(FileOutputTest, FolderPathGetsAnAutomaticNameAndMissingLevelsAreCreated)
{
    // None of the three levels exists, and the last has no extension, so the path is taken for a
    // folder and not for a file.
    const fs::path folder = Dir() / "a" / "b" / "c";
    // The clock is read on both sides of the call, as the second used in the name is picked inside
    // it.
    const QDateTime before = QDateTime::currentDateTime();
    const BvLogV2::FileOutputRes res = BvLogV2::CreateLogFileOutput(folder.wstring());
    const QDateTime after = QDateTime::currentDateTime();

    ASSERT_TRUE(res.m_device);
    EXPECT_EQ(res.m_fileName.parent_path(), folder);
    EXPECT_EQ(AutoNames(before, after, "").count(res.m_fileName.filename().string()), 1u) << res.m_fileName;
    EXPECT_TRUE(fs::is_regular_file(res.m_fileName));
    EXPECT_EQ(res.m_device->Info(), res.m_fileName.wstring());
}

TEST_F(FileOutputTest, NamesTakenInTheSameSecondGetCounters)
{
    // Three outputs in one folder within one second; a run that crosses a second starts over.
    for (int attempt = 0; attempt < 5; ++attempt)
    {
        // A new folder for each attempt: names left by an attempt that crossed a second can't
        // shift the counters of the next one.
        const fs::path folder = Dir() / ("try" + std::to_string(attempt));
        std::vector<BvLogV2::FileOutputRes> outputs;
        std::vector<std::string> names;
        for (int i = 0; i < 3; ++i)
        {
            outputs.push_back(BvLogV2::CreateLogFileOutput(folder.wstring()));
            names.push_back(outputs.back().m_fileName.filename().string());
        }
        // Cuts off the four characters of ".log". For log_261211_140307_pid42.log the stem is
        // log_261211_140307_pid42, and the next names must be that stem with (1) and (2) before
        // the extension.
        const std::string stem = names[0].substr(0, names[0].size() - 4);
        // Another stem means that the second changed between two outputs. Such names need no
        // counter, so the attempt proves nothing and is dropped.
        if (names[1].compare(0, stem.size(), stem) != 0 || names[2].compare(0, stem.size(), stem) != 0)
            continue;
        EXPECT_EQ(names[1], stem + "(1).log");
        EXPECT_EQ(names[2], stem + "(2).log");
        return;
    }
    FAIL() << "no three outputs within one second";
}

TEST_F(FileOutputTest, ADanglingLinkTakesTheNameToo)
{
    const QDateTime now = QDateTime::currentDateTime();
    // The output picks its second later than this loop, so links are planted for the coming
    // seconds as well.
    for (const std::string& name : AutoNames(now, now.addSecs(2), ""))
        fs::create_symlink(Dir() / "nowhere", Dir() / name);

    // A check that follows links would find nothing, as the target is missing, and would call the
    // name free. The name has to count as taken, hence the (1), and the target must not be created
    // through the link.
    const BvLogV2::FileOutputRes res = BvLogV2::CreateLogFileOutput(WDir());
    EXPECT_EQ(AutoNames(now, now.addSecs(2), "(1)").count(res.m_fileName.filename().string()), 1u) << res.m_fileName;
    EXPECT_FALSE(fs::exists(Dir() / "nowhere"));
}

// A name with an extension is a file unless a folder is there under that name (what mktemp -d
// makes, "tmp.AbC123", is a folder with or without a separator after it).
TEST_F(FileOutputTest, ExtensionDecidesBetweenFileAndFolder)
{
    struct Case
    {
        std::string path;     // below the test folder
        std::string folder;   // expected folder, below the test folder
        std::string name;     // expected name; empty: automatic
    };
    // These folders have names that look like files with an extension. The table's dotted.d has
    // the same form but isn't there yet, so it becomes a file.
    fs::create_directory(Dir() / "tmp.AbC123");
    fs::create_directory(Dir() / "tmp.XyZ789");
    fs::create_directory(Dir() / "logs.d");
    BvLogTest::WriteBytes(Dir() / "logs.d" / "app.log", "old");
    // The cases share one folder and run in order. The plain dotted.d makes dotted.d_pid and the
    // id, which leaves the bare name free for the folder of the next case. Swapped, the folder
    // would be there first and the plain path would be taken for it.
    const Case cases[] = {
        {"x/app.log", "x", "app.log_pid" + Pid()},
        {"x/archive.tar.gz", "x", "archive.tar.gz_pid" + Pid()},
        {"logs.d/app.log", "logs.d", "app.log_pid" + Pid()},
        {"dotted.d", "", "dotted.d_pid" + Pid()},
        {"dotted.d/", "dotted.d", ""},
        {"tmp.AbC123", "tmp.AbC123", ""},
        {"tmp.XyZ789/", "tmp.XyZ789", ""},
        {"plain", "plain", ""},
    };
    for (const Case& c : cases)
    {
        // Joined as text, so a separator at the end of the case reaches the output unchanged. The
        // widening below goes char by char, which is right for ASCII paths only.
        const std::string path = Dir().string() + "/" + c.path;
        const BvLogV2::FileOutputRes res = BvLogV2::CreateLogFileOutput(std::wstring(path.begin(), path.end()));
        const fs::path expectedFolder = c.folder.empty() ? Dir() : Dir() / c.folder;
        EXPECT_EQ(res.m_fileName.parent_path(), expectedFolder) << c.path;
        if (c.name.empty())
            EXPECT_TRUE(BvLogTest::IsAutoName(res.m_fileName.filename().string()))
                << c.path << " -> " << res.m_fileName;
        else
            EXPECT_EQ(res.m_fileName.filename().string(), c.name) << c.path;
    }
}

TEST_F(FileOutputTest, NewFileStartsWithByteOrderMarkAndEachTextEndsWithLineFeed)
{
    BvLogV2::FileOutputRes res = BvLogV2::CreateLogFileOutput((Dir() / "app.log").wstring());
    res.m_device->Write(L"first");
    // One character each of two, three and four bytes in UTF-8.
    res.m_device->Write(L"\u00fc\u20ac\U0001F600");
    // An empty text is still a record and comes out as a bare line feed.
    res.m_device->Write(L"");
    res.m_device->Write(std::wstring(L"a") + wchar_t(0xD800) + L"b");  // no such code point: left out
    // Flushed after every text: the bytes are there while the output lives.
    EXPECT_EQ(ReadBytes(res.m_fileName), c_fileBom + "first\n\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80\n\nab\n");
}

TEST_F(FileOutputTest, LongLinesKeepEveryCharacterWhereverTheFirstNonAsciiOneIs)
{
    // Lines are converted sixteen characters at a time with a last overlapping step: lengths
    // around those steps, with one non-ASCII character (or one that is no code point) at the
    // start, inside and at the end.
    BvLogV2::FileOutputRes res = BvLogV2::CreateLogFileOutput((Dir() / "app.log").wstring());
    std::string expected = c_fileBom;
    // 15 stays below one step, 16 and 32 fill whole steps, 17 and 33 leave a single character for
    // the overlapping step, and 47 and 50 lie on both sides of three steps.
    for (std::size_t length : {15, 16, 17, 31, 32, 33, 47, 50})
    {
        std::wstring ascii;
        // Runs through the 90 characters from '!' (33) to 'z' (122). Neighbours differ, so a
        // character lost or doubled where two steps overlap changes the line.
        for (std::size_t i = 0; i < length; ++i)
            ascii += static_cast<wchar_t>(L'!' + i % 90);
        res.m_device->Write(ascii);
        expected += std::string(ascii.begin(), ascii.end()) + "\n";
        // For a length of 17 the places are 0, 8 and 16; the last lies outside the first sixteen
        // characters.
        for (std::size_t at : {std::size_t(0), length / 2, length - 1})
        {
            // 0x80 is the first value past ASCII and 0x110000 the first past the last code point.
            // Where wchar_t is signed, -1 is negative, so a bare "less than 0x80" would take it
            // for ASCII.
            for (wchar_t odd : {wchar_t(0xE9), wchar_t(0x80), wchar_t(0x110000), wchar_t(-1)})
            {
                std::wstring line = ascii;
                line[at] = odd;
                res.m_device->Write(line);
                // The two values that are no code points leave nothing behind, and the characters
                // around them close up.
                const std::string kept = odd == 0xE9 ? "\xC3\xA9" : odd == 0x80 ? "\xC2\x80" : "";
                expected += std::string(ascii.begin(), ascii.begin() + static_cast<std::ptrdiff_t>(at)) + kept +
                            std::string(ascii.begin() + static_cast<std::ptrdiff_t>(at) + 1, ascii.end()) + "\n";
            }
        }
    }
    EXPECT_EQ(ReadBytes(res.m_fileName), expected);
}

// A file of this user's own left under the configured name (an earlier process of the same id)
// gives way to a new file; one with another name too (a hard link) is refused and kept.
TEST_F(FileOutputTest, AnOwnFileLeftUnderTheNameIsReplacedByANewOne)
{
    const fs::path file = Dir() / ("app.log_pid" + Pid());
    BvLogTest::WriteBytes(file, "old content that is longer\n");

    BvLogV2::FileOutputRes res = BvLogV2::CreateLogFileOutput((Dir() / "app.log").wstring());
    ASSERT_EQ(res.m_fileName, file);
    // Empty, without even the byte order mark: the mark arrives with the first text.
    EXPECT_EQ(ReadBytes(file), "");
    res.m_device->Write(L"new");
    EXPECT_EQ(ReadBytes(file), c_fileBom + "new\n");

    const fs::path linked = Dir() / ("linked.log_pid" + Pid());
    BvLogTest::WriteBytes(linked, "kept");
    fs::create_hard_link(linked, Dir() / "other-name");
    EXPECT_THROW(BvLogV2::CreateLogFileOutput((Dir() / "linked.log").wstring()), Utils::TextFileWriter::Error);
    // The exception alone proves too little: an open that cut the file to nothing before refusing
    // it would throw as well.
    EXPECT_EQ(ReadBytes(linked), "kept");
}

TEST_F(FileOutputTest, OwnerOnlyFileIsPrivateAndNeverFollowsALink)
{
    const BvLogV2::FileOutputRes res = BvLogV2::CreateLogFileOutput(WDir());
    struct stat st;
    // lstat looks at the name itself, where stat would follow a link and report the regular file
    // behind it.
    ASSERT_EQ(::lstat(res.m_fileName.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A configured name planted as a link: refused, the target untouched.
    BvLogTest::WriteBytes(Dir() / "target", "keep");
    fs::create_symlink(Dir() / "target", Dir() / ("x.log_pid" + Pid()));
    EXPECT_THROW(BvLogV2::CreateLogFileOutput((Dir() / "x.log").wstring()), Utils::TextFileWriter::Error);
    EXPECT_EQ(ReadBytes(Dir() / "target"), "keep");
}

// A folder others may write in (not sticky) could have the file swapped under its name: refused,
// with the reason.
TEST_F(FileOutputTest, AFolderOthersMayWriteInIsRefusedWithItsReason)
{
    const fs::path open = Dir() / "open";
    fs::create_directory(open);
    // chmod sets the mode exactly, while the mode of a newly made folder is cut down by the umask.
    ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
    try
    {
        BvLogV2::CreateLogFileOutput(open.wstring());
        FAIL() << "no exception";
    }
    catch (const Utils::TextFileWriter::Error& e)
    {
        const std::string what = e.what();
        EXPECT_NE(what.find("the folder " + open.string() +
                            " is refused: others may write in it and it is not sticky (mode 0777)"),
                  std::string::npos)
            << what;
    }
    // The refusal comes before a file is made, so nothing is left behind in the folder.
    EXPECT_TRUE(fs::is_empty(open));
}

TEST_F(FileOutputTest, NoNameShowsTheStopMessageAndTheFactoryThrows)
{
    // Nothing can be created below a regular file, not even by root, who would get past a folder
    // without write permission.
    BvLogTest::WriteBytes(Dir() / "file", "x");
    const std::wstring underAFile = (Dir() / "file" / "sub").wstring();

    {
        // The constructor doesn't throw when no file can be made: the output exists but is
        // disabled, with an empty name, and drops its texts.
        ScriptedOutput output(underAFile);
        EXPECT_FALSE(output.Enabled());
        EXPECT_EQ(output.Info(), L"");
        EXPECT_TRUE(output.FileName().empty());
        output.Write(L"dropped");
        EXPECT_TRUE(output.m_texts.empty());
        // The alert is shown from another thread, so its header can be read only after this wait.
        output.WaitStopMessage();
        EXPECT_EQ(LastAlertHeader(), "Cannot write to log.");
    }

    // Forgets the alert of the first half, so that the one read at the end must come from the
    // output made by the factory.
    MacStandIn::ClearLastAlert();
    try
    {
        BvLogV2::CreateLogFileOutput(underAFile);
        FAIL() << "no exception";
    }
    catch (const Utils::TextFileWriter::Error& e)
    {
        EXPECT_NE(std::string(e.what()).find("Can't open file "), std::string::npos) << e.what();
    }
    // The output is gone; its alert comes on a thread of its own.
    EXPECT_EQ(ShownAlertHeader(), "Cannot write to log.");
}

TEST_F(FileOutputTest, FirstFailedWriteStopsTheOutputWithTheHeaderOfTheFreeSpace)
{
    struct Case
    {
        boost::optional<std::uintmax_t> freeBytes;  // none: the query fails
        std::string header;
    };
    // The cases pin the limit to 1024 KiB: with 1048575 bytes free, 1048575 < 1024 * 1024 holds
    // and space is short; with 1048576 it no longer does.
    const Case cases[] = {
        {512 * 1024u, "There is not enough disk space."},
        {1024 * 1024u - 1, "There is not enough disk space."},
        {1024 * 1024u, "Cannot write to log."},
        {10 * 1024 * 1024u, "Cannot write to log."},
        {boost::none, "Cannot write to log."},
    };
    TestSupport::RootLogCapture capture;
    for (const Case& c : cases)
    {
        // The capture spans all the cases, so the records of the case before must go for the count
        // of one below to hold.
        capture.Clear();
        fs::path queried;
        // Takes the place of the real query and notes the folder asked about, which must be the
        // one that holds the file. A failed query answers "not low" and so leads to the general
        // header.
        BvLogV2::details::SetLowDiskSpaceCheck([&](const fs::path& folder, std::size_t kib) {
            queried = folder;
            return c.freeBytes && *c.freeBytes < kib * 1024u;
        });
        MacStandIn::ClearLastAlert();

        ScriptedOutput output((Dir() / "s.log").wstring());
        output.Write(L"one");
        output.m_result = false;
        output.Write(L"two");
        EXPECT_FALSE(output.Enabled());
        output.WaitStopMessage();
        EXPECT_EQ(LastAlertHeader(), c.header);
        EXPECT_EQ(queried, Dir());
        // The process's log says so too.
        EXPECT_EQ(1u, capture.Count("File log stopped: " + c.header + " Logging will be stopped. File '" +
                                    (Dir() / "s.log").string() + "_pid" + Pid() + "'; alert: shown"));

        // Later texts are dropped without a message.
        MacStandIn::ClearLastAlert();
        // Writes would work again, yet the output stays stopped: "three" doesn't reach WriteImpl
        // and no second alert appears.
        output.m_result = true;
        output.Write(L"three");
        output.WaitStopMessage();
        EXPECT_EQ(LastAlertHeader(), "none");
        EXPECT_EQ(output.m_texts, (std::vector<std::wstring>{L"one", L"two"}));
    }
}

// With the process cap reached (TestSupport/ProcessCap.h) no thread can be made for the alert: the
// failing write still stops the output, nothing is shown and the stop record names why. The
// output and the capture are made before the fork (the child's user cannot enter the folder).
TEST_F(FileOutputTest, AFailedWriteWithoutAThreadForTheAlertShowsNoneAndIsLogged)
{
    // A failed expectation in a forked child would not count in the parent, so the child returns
    // the number of the first check that failed.
    enum Check { c_held = 0, c_noCap = 10, c_stillEnabled, c_alertShown, c_notLogged };
    // Never low, so the header doesn't depend on the disk the test runs on.
    BvLogV2::details::SetLowDiskSpaceCheck([](const fs::path&, std::size_t) { return false; });
    TestSupport::RootLogCapture capture;
    ScriptedOutput output((Dir() / "t.log").wstring());
    output.Write(L"one");
    // EAGAIN is the error of making a thread when the limit is reached, so its message must end
    // the record.
    const std::string record = "File log stopped: Cannot write to log. Logging will be stopped. File '" +
        (Dir() / "t.log").string() + "_pid" + Pid() + "'; alert: none, its thread did not start: " +
        std::generic_category().message(EAGAIN);

    const int status = TestSupport::InCappedChild([&]() {
        if (!TestSupport::CapNow())
            return c_noCap;
        output.m_result = false;
        output.Write(L"two");
        // There is no alert thread to wait for, and the call still has to return.
        output.WaitStopMessage();
        if (output.Enabled())
            return c_stillEnabled;
        if (MacStandIn::LastAlert())
            return c_alertShown;
        return capture.Count(record) == 1 ? c_held : c_notLogged;
    });
    EXPECT_NE(status, TestSupport::c_childCrashed);
    EXPECT_EQ(status, c_held) << record;
}

TEST_F(FileOutputTest, WriteToAFullDeviceStopsAtTheFirstRecord)
{
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    BvLogV2::FileOutputRes res = BvLogV2::CreateLogFileOutput((Dir() / "full.log").wstring());
    // The cast to a reference throws if the device is no file output, so another type fails the
    // test here.
    auto& output = dynamic_cast<BvLogV2::LogFileOutputBase&>(*res.m_device);
    // The file is made new, never through a link: the full device takes its descriptor's place.
    int fileFd = -1;
    // Each entry here is a link named after a descriptor that leads to what is open under it; the
    // one leading to the log file gives the number to replace.
    for (fs::directory_iterator it("/proc/self/fd"), end; it != end && fileFd < 0; ++it)
    {
        // With ec an entry that can't be read gives an empty path and is passed over instead of
        // throwing.
        boost::system::error_code ec;
        if (fs::read_symlink(it->path(), ec) == res.m_fileName)
            fileFd = std::stoi(it->path().filename().string());
    }
    ASSERT_GE(fileFd, 0);
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    // Closes the log file and puts the full device under its number in one step, so the output
    // writes on without noticing. The close-on-exec flag is given again because a duplicate
    // doesn't take it over.
    ASSERT_EQ(::dup3(full, fileFd, O_CLOEXEC), fileFd);
    ::close(full);

    // The output flushes after each text, so the device's error shows in this very write and not
    // in a later one.
    output.Write(L"lost");
    EXPECT_FALSE(output.Enabled());
    output.WaitStopMessage();
    // The header follows the free space of the folder and not the error of the write: a full
    // device alone doesn't give the disk space header.
    EXPECT_EQ(LastAlertHeader(), "Cannot write to log.");
}

namespace
{
    // Changes the working folder and the executable name of the whole process and ends it, so it
    // may run only in the child of a death test.
    void CreateInRelativeFolder(const fs::path& root)
    {
        fs::create_directories(root / "bin");
        BvLogTest::WriteBytes(root / "bin" / "app", "");
        std::string exe = (root / "bin" / "app").string();
        char* argv[] = {&exe[0], nullptr};
        Utils::ExeName::Init(1, argv, "{", "}");
        // Makes the two possible places differ: taken from the working folder, the path would give
        // root/Logs/Sub, taken from the executable, root/bin/Logs/Sub.
        fs::current_path(root);

        const BvLogV2::FileOutputRes res = BvLogV2::CreateLogFileOutput(L"Logs/Sub");
        const bool ok = res.m_fileName.parent_path() == root / "bin" / "Logs" / "Sub" &&
            fs::is_regular_file(res.m_fileName) && !fs::exists(root / "Logs");
        std::cerr << (ok ? "below the executable" : "elsewhere: " + res.m_fileName.string());
        std::exit(ok ? 0 : 1);
    }
}

TEST(LogFileOutputDeathTest, RelativeFolderIsMadeBelowTheExecutableFolder)
{
    QTemporaryDir dir;
    EXPECT_EXIT(CreateInRelativeFolder(fs::path(dir.path().toStdString())), ::testing::ExitedWithCode(0),
                "below the executable");
}

namespace
{
    // A failing output whose last write comes from an exit handler older than the exit gate's.
    ScriptedOutput* g_exitOutput = nullptr;
    // Made with new and never deleted, like the output above, so that both are still alive when
    // the exit handler uses them.
    TestSupport::RootLogCapture* g_exitCapture = nullptr;

    void WriteAtExit()
    {
        g_exitOutput->m_result = false;
        g_exitOutput->Write(L"at exit");
        g_exitOutput->WaitStopMessage();
        const bool stopped = !g_exitOutput->Enabled();
        const bool noAlert = !MacStandIn::LastAlert();
        // Counted in two parts, as the path of the file, with its folder and process id, stands
        // between them.
        const bool logged = g_exitCapture->Count("File log stopped: Cannot write to log. Logging will be stopped. "
                                                 "File '") == 1 &&
                            g_exitCapture->Count("'; alert: none, the process is exiting") == 1;
        std::cerr << "stopped=" << stopped << " alert=" << !noAlert << " logged=" << logged << std::endl;
        // Ends the process at once with a status of its own in place of the 3 given to std::exit.
        // A child in which this handler never ran ends with 3 and fails the test.
        std::_Exit(stopped && noAlert && logged ? 0 : 1);
    }

    void FailAtExit(const fs::path& folder)
    {
        BvLogV2::details::SetLowDiskSpaceCheck([](const fs::path&, std::size_t) { return false; });
        MacStandIn::ClearLastAlert();
        g_exitCapture = new TestSupport::RootLogCapture;
        g_exitOutput = new ScriptedOutput((folder / "exit.log").wstring());
        g_exitOutput->Write(L"before the exit");
        // Exit handlers run newest first. This one is registered before the gate's and so runs
        // after it, when the exit counts as begun.
        std::atexit(&WriteAtExit);
        Utils::ExitGate::RegisterAtLoad();  // newer: the exit begins before the write
        std::exit(3);
    }
}

TEST(LogFileOutputDeathTest, AFailureOnceTheExitHasBegunShowsNoAlertAndIsLogged)
{
    QTemporaryDir dir;
    EXPECT_EXIT(FailAtExit(fs::path(dir.path().toStdString())), ::testing::ExitedWithCode(0),
                "stopped=1 alert=0 logged=1");
}

TEST(LogCoutOutputTest, EachTextIsALineOfUtf8)
{
    BvLogTest::CoutCapture capture;
    BvLogV2::LogCoutOutput output;
    output.Write(L"plain");
    output.Write(L"caf\u00e9");
    // No byte order mark in front, unlike in a file.
    EXPECT_EQ(capture.Text(), "plain\ncaf\xC3\xA9\n");
    EXPECT_EQ(output.Info(), L"");
}

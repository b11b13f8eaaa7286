// The log set-up from the configuration. It runs once per process over the process-wide log, so
// each case runs in a process of its own: the directions it installs ("cout", "file", "udp"), the
// early log handed over and its file deleted, the levels, the log path and the free-space rule,
// the cleaning of old log files and the configured rule, failures that do not stop it, and a
// fatal exit after it that leaves a crash report naming the log file.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <csignal>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "AppUtils/DefaultConfigMove.h"
#include "AppUtils/LogSetupTestHelpers.h"
#include "AppUtils/SetupLogFromConfig.h"
#include "BvLogV2/BvLogTagV2.h"
#include "BvLogV2/DefaultCfg/DevNull.h"
#include "BvLogV2/Log.h"
#include "BvLogV2/LogFileTestHelpers.h"
#include "BvLogV2/LogTestHelpers.h"
#include "BvLogV2/LogFormatters.h"
#include "BvLogV2/Output/LogDecryptor.h"
#include "BvLogV2/Output/LogFileOutput.h"
#include "CrashReporter/CrHook.h"
#include "Platform/MacImpl/SystemServices.h"
#include "TestSupport/ChildVisibleDir.h"
#include "TestSupport/FreshProcess.h"
#include "TestSupport/LoopbackSockets.h"
#include "TestSupport/ProcessCap.h"
#include "TestSupport/RootLogCapture.h"
#include "TestSupport/UserFolder.h"
#include "Utils/FileUtils.h"

namespace fs = boost::filesystem;
using QuorelAppSetup::AppLogProfile;
using AppUtils::LogSetupInfo;
using AppUtilsTest::LogSetupEnv;
using TestSupport::FreshChecks;

namespace
{
    // The unit of the profile's free-space minimum: 512 there means 512 * 1048576 = 536870912
    // bytes.
    const std::uintmax_t c_megabyte = 1048576;

    bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

    // Moves on by one character after each hit, so overlapping places count as well: "aa" is found
    // twice in "aaa".
    std::size_t CountOf(const std::string& text, const std::string& part)
    {
        std::size_t n = 0;
        for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++n;
        return n;
    }

    // Only lines ended by a newline are returned; a rest without one is dropped, so "a\nb" gives
    // just "a".
    std::vector<std::string> Lines(const std::string& text)
    {
        std::vector<std::string> lines;
        std::size_t from = 0;
        for (std::size_t to = text.find('\n'); to != std::string::npos; to = text.find('\n', from))
        {
            lines.push_back(text.substr(from, to - from));
            from = to + 1;
        }
        return lines;
    }

    // Console lines whose node path begins with "_": the records handed over.
    std::vector<std::string> HandedOver(const std::string& console)
    {
        std::vector<std::string> res;
        for (const std::string& line : Lines(console))
        {
            // The first " [" on a line opens the node path. When it ends the line, compare() sees
            // an empty piece, which is not "_", so the position is never out of range.
            const std::size_t bracket = line.find(" [");
            if (bracket != std::string::npos && line.compare(bracket + 2, 1, "_") == 0)
                res.push_back(line);
        }
        return res;
    }

    std::string NarrowText(const std::wstring& w) { return Utils::WstringToUtf8(w); }

    // Counts back from a fixed moment instead of the clock, so the ages of the files relate
    // exactly however long the test takes, and a log made during the test is newer than all of
    // them. More seconds mean an older file. lutimes() changes a link itself and not its target.
    void SetAge(const fs::path& path, int seconds)
    {
        const long when = 1700000000 - seconds;
        const timeval times[2] = {{when, 0}, {when, 0}};
        ::lutimes(path.c_str(), times);
    }

    // The names in a folder.
    std::vector<std::string> Names(const fs::path& folder)
    {
        std::vector<std::string> names;
        for (fs::directory_iterator it(folder), end; it != end; ++it)
            names.push_back(it->path().filename().string());
        // A directory_iterator gives no particular order, so the names are sorted before whole
        // lists are compared.
        std::sort(names.begin(), names.end());
        return names;
    }

    // Looks at the entry itself and does not follow a link. Only the permission bits with set-id
    // and sticky are kept; a failed lstat() gives 01000000, which lies above 07777 and so equals
    // no mode a test can expect.
    mode_t ModeOf(const fs::path& path)
    {
        struct stat st{};
        return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 01000000;
    }

    // Another user who plants a link at a name, again and again, until it is ended: a child
    // that becomes that user (TestSupport/ProcessCap.h). It has planted once when Start returns.
    class LinkPlanter
    {
    public:
        // Forks the planting child and waits on a pipe for its one byte, sent after the first link
        // was made. Without that wait the log set-up could be over before the other user began. If
        // the pipe cannot be made, no child is started and Planting() stays false.
        LinkPlanter(unsigned user, const fs::path& target, const fs::path& name)
        {
            int ready[2];
            if (::pipe(ready) != 0)
                return;
            m_child = ::fork();
            if (m_child == 0)
            {
                ::close(ready[0]);
                ::alarm(60);  // a guard: the test ends it long before
                // _exit() ends the child without running the exit handlers and flushing the stream
                // buffers it copied from the test process. The pipe closes without a byte, which
                // the parent takes as not planting.
                if (!TestSupport::BecomeCapUser(user))
                    ::_exit(1);
                bool told = false;
                for (;;)
                {
                    // Once the log's file is under the name, symlink() fails and the loop merely
                    // goes on. The unlink() that follows cannot remove that file in a sticky
                    // folder, because there only the owner of the file or of the folder, or a
                    // privileged user, may do so. 'told' keeps the byte from being sent twice.
                    if (::symlink(target.c_str(), name.c_str()) == 0 && !told)
                        told = ::write(ready[1], "x", 1) == 1;
                    ::unlink(name.c_str());
                }
            }
            ::close(ready[1]);
            // The parent has closed its own write end first; otherwise a child that died early
            // would leave read() waiting for ever instead of returning 0. A failed fork gives -1,
            // and then nothing is read at all.
            char byte = 0;
            m_planting = m_child > 0 && ::read(ready[0], &byte, 1) == 1;
            ::close(ready[0]);
        }

        // The child loops without end, so it has to be killed, and waitpid() makes sure it is gone
        // before the destructor returns. From then on nobody changes the name. The kill may fall
        // between making and removing a link, so one can be left behind.
        ~LinkPlanter()
        {
            if (m_child <= 0)
                return;
            ::kill(m_child, SIGKILL);
            ::waitpid(m_child, nullptr, 0);
        }

        // A copy would kill and wait for the same child a second time.
        LinkPlanter(const LinkPlanter&) = delete;
        LinkPlanter& operator=(const LinkPlanter&) = delete;

        bool Planting() const { return m_planting; }

    private:
        pid_t m_child = -1;
        bool m_planting = false;
    };

    // Reads datagrams until one holds the text (or none comes within the wait).
    bool Received(int fd, const std::string& text)
    {
        // Other records may arrive before the wanted one, so they are skipped, but at most 1000
        // datagrams are read so that a steady stream cannot keep the test running.
        for (int i = 0; i < 1000; ++i)
        {
            const std::string datagram = TestSupport::RecvDatagram(fd);
            if (datagram == "<none>" || datagram == "<error>")
                return false;
            if (Contains(datagram, text))
                return true;
        }
        return false;
    }
}

TEST(SetupLogFromConfigTest, BuiltInLevelStrings)
{
    // Length and beginning together pin each built-in text without repeating it here; an edit that
    // changes the length has to be made here too.
    EXPECT_EQ(std::string(AppUtils::c_shortDefaultLogLevels).size(), 122u);
    EXPECT_EQ(std::string(AppUtils::c_longDefaultLogLevels).size(), 384u);
    EXPECT_EQ(std::string(AppUtils::c_shortDefaultLogLevels).rfind("R = 3; R.App = 4;", 0), 0u);
    EXPECT_EQ(std::string(AppUtils::c_longDefaultLogLevels).rfind("R = 2; R.App.ServiceCall = 3;", 0), 0u);
}

TEST(SetupLogFromConfigTest, UdpOptionText)
{
    struct Case
    {
        const char* option;
        const char* target;
        bool disabled;
    };
    // The target ends at the first ';', and only a rest of exactly "off" disables it. "OFF", "off
    // " with a blank and "x;off" therefore leave the target enabled, and an empty rest, as in
    // "h:1;", does too.
    const Case cases[] = {
        {"host:5000;off", "host:5000", true},   {"host:5000;OFF", "host:5000", false},
        {"host:5000;off ", "host:5000", false}, {"host:5000;x;off", "host:5000", false},
        {"host:5000", "host:5000", false},      {"h:1;", "h:1", false},
    };
    for (const Case& c : cases)
    {
        const std::pair<std::string, bool> res = AppUtils::detail::ParseUdpOption(c.option);
        EXPECT_EQ(res.first, c.target) << c.option;
        EXPECT_EQ(res.second, c.disabled) << c.option;
    }
}

TEST(SetupLogFromConfigTest, HandOverWithoutFileOrStoreIsOneDiagnostic)
{
    TestSupport::RootLogCapture log;
    {
        // The inner block ends the move's life before the log is read, so whatever its destructor
        // might log would show up in the comparison. With no directions at all, both missing parts
        // have to be reported in a single record.
        AppUtils::detail::DefaultConfigMove move(BvLogV2::LogDirections{});
        move.Commit();
    }
    EXPECT_EQ(log.All(), "R|LogError|DefaultConfigMove diagnostic:\nUnable to find temp file\nUnable to find memory "
                         "record store\n");
}

TEST(SetupLogFromConfigTest, HandOverDeletesTheFileAndReplaysTheRecordsInOrder)
{
    UtilsTest::TempDir dir;
    auto store = boost::make_shared<BvLogV2::FormatterCollector>();
    const BvLogV2::FileOutputRes file = BvLogV2::CreateLogFileOutput((dir.Path() / "early.log").wstring());
    BvLogV2::LogDirections early;
    // Laid out like the early log's two directions: the file is the device of the first, while the
    // store is the formatter of the second. The move therefore has to look at both sides of a
    // direction to find its two parts.
    early.Add({"tmp-file", BvLogV2::CreateCsvFormatter(), file.m_device});
    early.Add({"mem-store", store, boost::make_shared<BvLogV2::DevNull>()});

    TestSupport::RootLogCapture log;
    {
        // With the store still empty, committing only deletes the file. The expected silence shows
        // that the "going to copy" records are left out when there is nothing to copy.
        AppUtils::detail::DefaultConfigMove nothing(early);
        nothing.Commit();
    }
    EXPECT_EQ(log.All(), "");  // no record kept: no copy records, no diagnostic
    EXPECT_FALSE(fs::exists(file.m_fileName));

    BvLogTest::CaptureRoot other;  // makes records of its own root for the store
    for (const char* text : {"first", "second"})
    {
        BvLogV2::LogRecord record(*other.root, 7, "Info", false, "R.Early", BvLogTest::W(text));
        // The store is fed directly as a formatter, so no log has to be set up to fill it.
        store->Format(record);
    }
    {
        // Destroyed without Commit(), the move has to leave both records in the store, so that a
        // failed change of directions loses nothing and a later move can still hand them over.
        AppUtils::detail::DefaultConfigMove uncommitted(early);  // a change that failed
    }
    EXPECT_EQ(store->m_records.size(), 2u);
    {
        // The file went with the first commit, and finding it already gone adds no diagnostic.
        // Only the two records are replayed now.
        AppUtils::detail::DefaultConfigMove move(early);
        move.Commit();
    }
    EXPECT_TRUE(store->m_records.empty());
    // Replayed records stand between the two count records, in the order they were stored, with
    // "_" put before the path: "R.Early" becomes "_R.Early". The store is emptied on the way, so
    // nothing can be handed over twice.
    EXPECT_EQ(log.All(), "R|LogInfo|--- going to copy 2 records from default log config ---\n_R.Early|Info|first\n"
                         "_R.Early|Info|second\nR|LogInfo|--- 2 records are copied from default log config ---\n");
}

TEST(SetupLogFromConfigDeathTest, ConsoleAndFileTakeOverTheEarlyLog)
{
    BV_EXPECT_IN_FRESH_PROCESS([](FreshChecks& check) {
        LogSetupEnv env(AppUtilsTest::Text({"LogToCout = 1", "LogNodes = R = 16]", "LogFileOpen = 1"}), true);
        std::vector<std::wstring> opened;
        // Takes the place of the real opener, notes each target and reports success. It holds
        // 'opened' by reference, so it is taken out again after the set-up.
        MacStandIn::SetOpener([&opened](const MacStandIn::OpenRequest& r) {
            opened.push_back(r.target);
            return true;
        });

        // Logged before the set-up, so these 300 records can reach the console only by way of the
        // early log's store.
        BvLogV2::Log early(BvLogV2::RootNode(), "Early");
        for (int i = 0; i < 300; ++i)
            early.Add(*BvLogV2::g_info, "early {}", i);
        // Read now because the set-up replaces the directions: afterwards the log root no longer
        // names the early file.
        const AppUtilsTest::EarlyLog before;
        check.Expect(fs::exists(before.m_file), "the early file exists");

        // Has to stand before the set-up, since the hand-over writes to the console while the
        // set-up is still running.
        const BvLogTest::CoutCapture console;
        // The first number is MaxLogsFiles, as the record checked below shows; the last is the
        // free-space minimum in megabytes, and 0 asks for none.
        const LogSetupInfo res = AppUtils::SetupLogFromConfig(env.Config(), env.Paths(), AppLogProfile{20, 750, 0});
        early.Add(*BvLogV2::g_info, "after set-up");
        MacStandIn::SetOpener({});

        check.Expect(!fs::exists(before.m_file), "the early file is deleted");
        const std::string directions = NarrowText(BvLogV2::Instance().DirectionsInfo());
        // DirectionsInfo() writes one "id '" for each direction, so counting that text counts the
        // directions.
        check.Expect(CountOf(directions, "id '") == 2 && directions.find("id 'cout'") < directions.find("id 'file'"),
                     "cout, then file: " + directions);
        const fs::path file(NarrowText(res.m_logFileName));
        check.Equal(file.parent_path(), env.DataPath() / "Logs", "file folder");
        // Comparing with a list of one shows that the log file was opened exactly once and that
        // nothing else was.
        check.Equal(opened, std::vector<std::wstring>{res.m_logFileName}, "opened in debug mode");
        check.Expect(!res.m_udpHolder, "no udp holder");

        // The records kept so far come once, in order, with "_" in front of their paths.
        const std::string text = console.Text();
        // Other nodes may have logged early as well, so the number is not fixed here: the lines
        // found on the console are counted and then held against both count records.
        const std::vector<std::string> handed = HandedOver(text);
        const std::size_t copied = handed.size();
        check.Expect(Contains(text, "--- going to copy " + std::to_string(copied) + " records from default log config"),
                     "count before");
        check.Expect(Contains(text, "--- " + std::to_string(copied) + " records are copied from default log config"),
                     "count after");
        std::vector<std::string> earlyTexts;
        // Cuts the message out of the line: past the first "] [", which ends the path, then past
        // the next "] ", which ends the tag. From "[_R.Early] [Info] early 7" that leaves "early
        // 7".
        for (const std::string& line : handed)
            if (Contains(line, "[_R.Early") && Contains(line, "] early "))
                earlyTexts.push_back(line.substr(line.find("] ", line.find("] [") + 3) + 2));
        std::vector<std::string> expectedTexts;
        for (int i = 0; i < 300; ++i)
            expectedTexts.push_back("early " + std::to_string(i));
        // Comparing the whole lists catches a lost, a repeated and a swapped record alike.
        check.Expect(earlyTexts == expectedTexts, "in the order logged");
        check.Expect(Contains(text, "Direction setup for config.ini is completed"), "completed");
        check.Expect(Contains(text, "MaxLogsFiles = 20\n"), "profile");
        check.Expect(!Contains(text, "CleanLogFiles"), "no cleaning in debug mode");

        const std::string plain = Utils::ReadWholeFile(file);
        // In debug mode the file can be read as it is, with a heading line. It has to hold the
        // handed-over records and the later one, so the hand-over reaches every new direction and
        // not the console alone.
        check.Expect(Contains(plain, "time|thread|path|tag|data") && Contains(plain, "_R.Early") &&
                         Contains(plain, "after set-up"),
                     "plain file");

        // A second set-up only warns.
        const LogSetupInfo again = AppUtils::SetupLogFromConfig(env.Config(), env.Paths(), AppLogProfile{});
        check.Expect(again.m_logFileName.empty() && !again.m_udpHolder, "empty second result");
        check.Expect(Contains(console.Text(), "SetupLogFromConfig() multi-call"), "multi-call");
        // The second call must neither add a direction nor replace one, so the text is compared
        // with the one taken after the first set-up.
        check.Equal(NarrowText(BvLogV2::Instance().DirectionsInfo()), directions, "directions stay");
    });
}

TEST(SetupLogFromConfigDeathTest, UdpGoesToTheCollectorAndLeavesWithItsLastHolder)
{
    BV_EXPECT_IN_FRESH_PROCESS([](FreshChecks& check) {
        const TestSupport::Fd collector = TestSupport::UdpLoopback();
        // The collector's port is chosen at run time, so the option is put together from the
        // socket that is already open.
        const std::string udp = "127.0.0.1:" + std::to_string(TestSupport::LocalPort(collector.Get()));
        LogSetupEnv env(AppUtilsTest::Text({"LogToUdp = " + udp}), false);
        // With 0 bytes free and a minimum of 1 megabyte the file direction is refused, which
        // leaves udp as the single direction to check.
        AppUtils::detail::SetFreeSpaceQueryForTests([](const fs::path&) { return std::uintmax_t(0); });
        LogSetupInfo res = AppUtils::SetupLogFromConfig(env.Config(), env.Paths(), AppLogProfile{20, 750, 1});
        BvLogV2::RootNode().Add(*BvLogV2::g_warning, "after set-up");

        // The set-up's own records may come over the same socket first; Received() skips them
        // until this text arrives.
        check.Expect(Received(collector.Get(), "after set-up"), "a datagram");
        const std::string directions = NarrowText(BvLogV2::Instance().DirectionsInfo());
        check.Expect(CountOf(directions, "id '") == 1 && Contains(directions, udp + " enabled"), directions);
        {
            // The copy shares the holder, so clearing 'res' must not take the direction away. It
            // goes when the block ends and the last holder with it, and DirectionsInfo() is then
            // empty.
            const LogSetupInfo copy = res;
            res = LogSetupInfo();
            check.Expect(Contains(NarrowText(BvLogV2::Instance().DirectionsInfo()), "id 'udp'"), "a copy keeps it");
        }
        check.Equal(BvLogV2::Instance().DirectionsInfo(), std::wstring(), "udp gone");
    });
}

TEST(SetupLogFromConfigDeathTest, OutsideDebugModeOldLogsAreCleanedAndTheFileIsScrambled)
{
    BV_EXPECT_IN_FRESH_PROCESS([](FreshChecks& check) {
        UtilsTest::TempDir dir;
        // Spelled out by hand because the old logs must be in place before the environment and its
        // AppPaths exist. The check of the new file's parent folder proves that this is the folder
        // used.
        const fs::path logs = dir.Path() / "data" / "ZiZoDozErevar" / "VMware" / "Logs";
        const fs::path other = dir.Path() / "other";
        fs::create_directories(logs);
        fs::create_directories(other);
        for (int i = 0; i < 25; ++i)
        {
            AppUtilsTest::WriteFile(logs / ("log_old_" + std::to_string(i) + ".log"), "x");
            // A higher number is an older file: log_old_0 is 100 seconds back and log_old_24 is
            // 124.
            SetAge(logs / ("log_old_" + std::to_string(i) + ".log"), 100 + i);
        }
        // The oldest log file is one the file output named after a configured "app.log".
        for (const char* name : {"notes.logbook", "x.log.1", "app.LOG_pid7"})
        {
            AppUtilsTest::WriteFile(logs / name, "x");
            // At 1000 seconds these three are older than every log_old file, so any of them taken
            // for a log goes first. Only app.LOG_pid7 counts as one, whatever the case of its
            // ending; notes.logbook and x.log.1 have to stay.
            SetAge(logs / name, 1000);
        }
        AppUtilsTest::WriteFile(dir.Path() / "outside.log", "keep");
        // A link with a log's name, whose target lies outside the folder. The cleaning may neither
        // remove the link nor reach through it, which the checks of the names and of the target's
        // content show.
        fs::create_symlink(dir.Path() / "outside.log", logs / "link.log");
        for (int i = 0; i < 3; ++i)
        {
            AppUtilsTest::WriteFile(other / std::to_string(i), "x");
            // File "0" is the newest, so a rule that keeps one file has to leave just that one.
            SetAge(other / std::to_string(i), i);
        }

        // LogFileOpen is set here too, but without the debug-mode marker the opener must not be
        // called.
        LogSetupEnv env(AppUtilsTest::Text({"LogToCout = 1", "LogFileOpen = 1",
                                            "CleanFilesJson = {\"path\": \"" + other.string() + "\", \"max_cnt\": 1}"}),
                        false, dir.Path());
        bool opened = false;
        MacStandIn::SetOpener([&opened](const MacStandIn::OpenRequest&) { return opened = true; });
        const BvLogTest::CoutCapture console;
        const LogSetupInfo res = AppUtils::SetupLogFromConfig(env.Config(), env.Paths(), AppLogProfile{20, 750, 0});
        MacStandIn::SetOpener({});

        const fs::path file(NarrowText(res.m_logFileName));
        check.Equal(file.parent_path(), logs, "log folder");
        check.Expect(!opened, "never opened outside debug mode");
        // The limit of 20 includes the new log, so 19 old ones may stay. There are 26 old logs,
        // the 25 log_old files and app.LOG_pid7, so 26 - 19 = 7 go: log_old_19 to log_old_24 and
        // app.LOG_pid7. The link and the two other names are not counted.
        std::vector<std::string> expected = {"link.log", "notes.logbook", "x.log.1", file.filename().string()};
        for (int i = 0; i < 19; ++i)
            expected.push_back("log_old_" + std::to_string(i) + ".log");
        std::sort(expected.begin(), expected.end());
        check.Equal(Names(logs), expected, "the new log and the 19 newest old ones stayed; the 7 oldest went");
        check.Equal(Utils::ReadWholeFile(dir.Path() / "outside.log"), std::string("keep"), "outside");
        check.Equal(Names(other), std::vector<std::string>{"0"}, "the configured rule");

        const std::string text = console.Text();
        check.Expect(Contains(text, "CleanLogFiles 7 file(s) was(were) deleted."), "log cleaning record");
        // Three files under a max_cnt of 1 leave two to delete. The rule has a record of its own,
        // apart from the cleaning of the log folder.
        check.Expect(Contains(text, "CleanLogFiles by JSON cfg 2 file(s) was(were) deleted."), "rule record");
        check.Expect(Contains(text, "GetLogPathFromConfig: " + logs.string() + "\nres.m_logFileName: " + file.string()),
                     "paths record");

        const fs::path decrypted = dir.Path() / "decrypted.txt";
        // DecryptLogFile() answers with an empty text when it succeeds, and anything else would be
        // printed by the failed check. The decrypted copy is then searched for a record of the
        // set-up.
        check.Equal(BvLogV2::DecryptLogFile(file, decrypted), std::string(), "scrambled");
        check.Expect(Contains(Utils::ReadWholeFile(decrypted), "Direction setup for config.ini is completed"),
                     "content");
    });
}

// MaxLogsFiles counts the new log: after every start at most that many logs are left, the new
// one and the newest of the others. Each start is a process of its own over the same folder.
TEST(SetupLogFromConfigDeathTest, AtMostTheProfilesNumberOfLogsRemainAfterEachStart)
{
    struct Case
    {
        std::uint32_t maxLogs;
        int starts;
    };
    // More than the largest limit used below, 20, so the cleaning has something to delete in every
    // case.
    const int c_oldLogs = 22;
    // Made outside the child processes because each start has to find the logs that the earlier
    // starts left behind.
    const TestSupport::ChildVisibleDir dir("BV_TEST_LOG_SETUP_MAX_LOGS_DIR");
    // Limit 1 leaves room for the new log alone, so the second start has to remove the log of the
    // first. Limit 2 with three starts pushes out a log of an earlier start as well. Limit 20
    // keeps old logs beside the new ones.
    for (const Case c : {Case{1, 2}, Case{2, 3}, Case{20, 2}})
    {
        const fs::path base = dir.Path() / std::to_string(c.maxLogs);
        const fs::path logs = base / "data" / "ZiZoDozErevar" / "VMware" / "Logs";
        for (int start = 1; start <= c.starts; ++start)
        {
            BV_EXPECT_IN_FRESH_PROCESS([&base, &logs, c, start, c_oldLogs](FreshChecks& check) {
                // Only the first start plants the old logs; doing so again would bring back those
                // already cleaned away.
                if (start == 1)
                {
                    fs::create_directories(logs);
                    for (int i = 0; i < c_oldLogs; ++i)
                    {
                        AppUtilsTest::WriteFile(logs / ("log_old_" + std::to_string(i) + ".log"), "x");
                        SetAge(logs / ("log_old_" + std::to_string(i) + ".log"), 100 + i);
                    }
                }
                LogSetupEnv env("", false, base);
                const LogSetupInfo res =
                    AppUtils::SetupLogFromConfig(env.Config(), env.Paths(), AppLogProfile{c.maxLogs, 750, 0});
                const std::string row = "MaxLogsFiles " + std::to_string(c.maxLogs) + ", start " + std::to_string(start);
                const std::vector<std::string> names = Names(logs);
                // Exactly the limit and not merely at most: the 22 old logs are enough to fill
                // every place the new log leaves free.
                check.Equal(names.size(), std::size_t(c.maxLogs), row + ": logs left");
                const std::string current = fs::path(NarrowText(res.m_logFileName)).filename().string();
                check.Expect(std::count(names.begin(), names.end(), current) == 1, row + ": the new log is kept");
                // The old ones are older than every start's log: the newest of them fill what is left.
                const int oldKept = std::max(0, static_cast<int>(c.maxLogs) - start);
                // With limit 20 the first start keeps 20 - 1 = 19 old logs and the second 18,
                // since the first start's log takes a place. For limit 2 and start 3 the
                // difference is -1, hence the bound at 0 and the cast to int before subtracting,
                // as an unsigned difference would wrap. Old logs are numbered from the newest, so
                // those with i below oldKept stay.
                for (int i = 0; i < c_oldLogs; ++i)
                {
                    const std::string name = "log_old_" + std::to_string(i) + ".log";
                    check.Equal(std::count(names.begin(), names.end(), name), std::ptrdiff_t(i < oldKept ? 1 : 0),
                                row + ": " + name);
                }
            });
        }
    }
}

// LogToFile names a folder another user can write in: that user's own folder, or a shared sticky
// one (as /tmp is). A link to a file that user cannot write, or a file of theirs, planted at the
// log's name before the start or planted and removed again and again during it, is never opened:
// the target and the planted file keep their bytes, and the log is refused with a line or made
// as a new file of this user's alone.
TEST(SetupLogFromConfigDeathTest, AnotherUsersLinkOrFileAtTheLogsNameIsNeverOpened)
{
    enum class Plant
    {
        Link,
        File,
        RacingLink
    };
    for (const bool theirFolder : {true, false})
    {
        // Two kinds of folder times three plants give six cases, each in a process of its own
        // because the set-up runs once per process.
        for (const Plant plant : {Plant::Link, Plant::File, Plant::RacingLink})
        {
            BV_EXPECT_IN_FRESH_PROCESS([theirFolder, plant](FreshChecks& check) {
                // The other user's number is taken from this process's id. Handing files to that
                // user needs the right to change owners.
                const unsigned other = TestSupport::OwnCapUser(::getpid());
                TestSupport::UserFolder shared(other);
                check.Expect(shared.Ready(), shared.Error());
                const fs::path folder = fs::path(shared.Path()) / "logs";
                fs::create_directory(folder);
                // A folder given away can be changed by its owner at will. With mode 01777
                // everybody may create in the folder, but the sticky bit keeps users from removing
                // or renaming each other's files.
                if (theirFolder)
                    check.Expect(shared.Give(folder.string()), shared.Error());
                else
                    check.Expect(::chmod(folder.c_str(), 01777) == 0, "sticky");
                UtilsTest::TempDir own;
                const fs::path target = own.Path() / "target";
                AppUtilsTest::WriteFile(target, "keep");
                // The file output adds "_pid" and the process id to a configured "app.log", so
                // process 42 writes "app.log_pid42". The plant has to sit at exactly that name, so
                // it is worked out in the process that runs the set-up.
                const fs::path name = folder / ("app.log_pid" + std::to_string(::getpid()));
                if (plant == Plant::Link)
                {
                    fs::create_symlink(target, name);
                    // lchown() gives away the link itself; chown() would follow it and change the
                    // owner of the target.
                    check.Expect(::lchown(name.c_str(), other, other) == 0, "their link");
                }
                if (plant == Plant::File)
                {
                    AppUtilsTest::WriteFile(name, "theirs");
                    check.Expect(::chown(name.c_str(), other, other) == 0, "their file");
                }
                // Held by pointer so that only the racing case starts a child and the race can be
                // ended before the results are checked.
                std::unique_ptr<LinkPlanter> planter;
                if (plant == Plant::RacingLink)
                {
                    planter = std::make_unique<LinkPlanter>(other, target, name);
                    check.Expect(planter->Planting(), "the other user plants links");
                }

                LogSetupEnv env(AppUtilsTest::Text({"LogToCout = 1", "LogToFile = " + (folder / "app.log").string()}),
                                false);
                const BvLogTest::CoutCapture console;
                const LogSetupInfo res = AppUtils::SetupLogFromConfig(env.Config(), env.Paths(), AppLogProfile{20, 750, 0});
                // Stops the other user first: the checks below read the name and the target, which
                // must not change meanwhile.
                planter.reset();

                const std::string row = std::string(theirFolder ? "their folder" : "a shared sticky folder") + ", " +
                                        (plant == Plant::Link ? "link" : plant == Plant::File ? "file" : "racing link");
                check.Equal(Utils::ReadWholeFile(target), std::string("keep"), row + ": the link's target");
                if (plant == Plant::File)
                    check.Equal(Utils::ReadWholeFile(name), std::string("theirs"), row + ": their file");
                const std::string text = console.Text();
                // Compares two truths, so it holds both ways: a missing log has to be explained by
                // the line, and a log that was made must not come with it.
                check.Expect(res.m_logFileName.empty() == Contains(text, "Can't start logging to file; "),
                             row + ": a line when there is no log");
                const std::string refused = "Can't open file " + name.string() + ": ";
                // Such a folder is refused as a whole, whatever is planted in it, and the line
                // names the owner. No log can exist in this case, so the remaining checks do not
                // apply.
                if (theirFolder)
                {
                    check.Expect(res.m_logFileName.empty(), row + ": no log");
                    check.Expect(Contains(text, refused + "the folder " + folder.string() + " is refused: owned by user " +
                                                    std::to_string(other)),
                                 row + ": the line: " + text);
                    return;
                }
                // In the sticky folder the refusal comes from the name itself: it was taken before
                // the set-up began, so creating the file exclusively fails with "File exists".
                if (plant != Plant::RacingLink)
                {
                    check.Expect(res.m_logFileName.empty(), row + ": no log");
                    check.Expect(Contains(text, refused) && Contains(text, "File exists (a link, or a file not this "
                                                                           "user's own, is under the name)"),
                                 row + ": the line: " + text);
                    return;
                }
                // Raced: the exclusive creation either met a link (refused) or made the file first.
                if (res.m_logFileName.empty())
                {
                    check.Expect(Contains(text, refused), row + ": the line: " + text);
                    return;
                }
                // The file was made first, and in a sticky folder the other user cannot remove it,
                // so it is still under the name. lstat() would show a link as a link, so S_ISREG()
                // also proves that the name holds the file itself.
                struct stat st{};
                check.Expect(::lstat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
                                 (st.st_mode & 07777) == 0600,
                             row + ": a new file of this user's alone");
            });
        }
    }
}

// The data folder, the log folder and the log are their user's alone whatever the umask, for an
// ordinary user (a capped child becomes one): 0700, 0700, 0600, and the log is written under
// umask 0777 too. A data folder found that its owner may not use is named in a line.
TEST(SetupLogFromConfigDeathTest, TheFoldersAndTheLogAreTheUsersAloneWhateverTheUmask)
{
    BV_EXPECT_IN_FRESH_PROCESS([](FreshChecks& check) {
        const unsigned user = TestSupport::OwnCapUser(::getpid());
        TestSupport::UserFolder home(user);
        check.Expect(home.Ready(), home.Error());
        AppUtilsTest::ConfigFile config("LogToCout = 1\n");
        // Loaded once, ahead of the children, which all use it through the captured reference.
        const AppUtils::AppConfig& loaded = config.Load();
        BvLogV2::Instance();  // the early log, with the fallback debug log's lines
        for (const char* sub : {"022", "0777", "closed", "exe"})
            fs::create_directory(fs::path(home.Path()) / sub);
        AppUtilsTest::RecordExecutable(fs::path(home.Path()) / "exe");
        // The user has to create folders inside these three, so they are handed over; "exe" stays
        // with this process's user.
        check.Expect(home.Give(home.Path() + "/022") && home.Give(home.Path() + "/0777") &&
                         home.Give(home.Path() + "/closed"),
                     home.Error());

        // Runs one set-up as the ordinary user in a child, so that the environment, the umask and
        // the once-only set-up touch no other run. The child reports by number: 1 for a wrong log
        // folder, 2 for the mode of the data folders, 3 for the mode of the log folder or the log,
        // 4 for a log without records and 0 for success.
        const auto run = [&](const std::string& sub, mode_t mask) {
            return TestSupport::InCappedChild([&]() {
                const fs::path data = fs::path(home.Path()) / sub;
                ::setenv("XDG_DATA_HOME", data.c_str(), 1);
                ::umask(mask);
                const AppUtils::AppPaths paths(L"", L"", L"", AppUtils::QuorelAppMode::VdiModule, L"VMware");
                const LogSetupInfo res = AppUtils::SetupLogFromConfig(loaded, paths, AppLogProfile{20, 750, 0});
                const fs::path file(NarrowText(res.m_logFileName));
                // A log that was not made lands here as well: the file name is then empty and so
                // is its parent path.
                if (file.parent_path() != data / "ZiZoDozErevar" / "VMware" / "Logs")
                    return 1;
                if (ModeOf(data / "ZiZoDozErevar") != 0700 || ModeOf(data / "ZiZoDozErevar" / "VMware") != 0700)
                    return 2;
                if (ModeOf(file.parent_path()) != 0700 || ModeOf(file) != 0600)
                    return 3;
                return fs::file_size(file) > 8 ? 0 : 4;  // records past the header
            });
        };
        // A umask only takes bits away: 022 would leave the usual 0777 and 0666 at 0755 and 0644,
        // and 0777 would leave nothing at all. The same exact modes are expected under both, so
        // they cannot come from the umask.
        check.Equal(run("022", 022), 0, "umask 022");
        check.Equal(run("0777", 0777), 0, "umask 0777");

        const int closed = TestSupport::InCappedChild([&]() {
            const fs::path data = fs::path(home.Path()) / "closed";
            ::setenv("XDG_DATA_HOME", data.c_str(), 1);
            // The user owns this folder but has no right in it, and mode 0 keeps an ordinary user
            // out. That is why this part cannot be tried as a privileged user.
            if (::mkdir((data / "ZiZoDozErevar").c_str(), 0) != 0)
                return 1;
            // Placed before both AppPaths and the set-up, so the line is found whichever of the
            // two causes it.
            const BvLogTest::CoutCapture console;
            const AppUtils::AppPaths paths(L"", L"", L"", AppUtils::QuorelAppMode::VdiModule, L"VMware");
            const LogSetupInfo res = AppUtils::SetupLogFromConfig(loaded, paths, AppLogProfile{20, 750, 0});
            const std::string line = "Folder \"" + (data / "ZiZoDozErevar").string() +
                                     "\" is not usable: its owner may not enter and write in it (mode 0000)";
            if (!Contains(console.Text(), line))
                return 2;
            return res.m_logFileName.empty() ? 0 : 3;
        });
        check.Equal(closed, 0, "a data folder its owner may not use");
    });
}

TEST(SetupLogFromConfigDeathTest, AFileThatCannotBeMadeAndBadRulesDoNotStopIt)
{
    BV_EXPECT_IN_FRESH_PROCESS([](FreshChecks& check) {
        UtilsTest::TempDir dir;
        // A regular file where the log path needs a folder: nothing can be created beneath it, not
        // even by a privileged user, so the failure is certain.
        AppUtilsTest::WriteFile(dir.Path() / "plain-file", "");
        LogSetupEnv env(AppUtilsTest::Text({"LogToCout = 1", "LogToUdp = 127.0.0.1:9;off",
                                            "LogToFile = " + (dir.Path() / "plain-file" / "Logs").string(),
                                            "CleanFilesJson = {\"path\": \"/nonexistent-bv-folder\"}"}),
                        false);
        const BvLogTest::CoutCapture console;
        const LogSetupInfo res = AppUtils::SetupLogFromConfig(env.Config(), env.Paths(), AppLogProfile{20, 750, 0});

        check.Expect(res.m_logFileName.empty(), "no file name");
        const std::string directions = NarrowText(BvLogV2::Instance().DirectionsInfo());
        check.Expect(!Contains(directions, "id 'file'") && Contains(directions, "id 'cout'"), directions);
        // With ";off" the direction is still made and listed, only disabled.
        check.Expect(Contains(directions, "127.0.0.1:9 disabled"), "udp made disabled");
        const std::string text = console.Text();
        // The "_" before the path shows that this line was first kept by the early log and reached
        // the console through the hand-over.
        check.Expect(Contains(text, "[_R.UtilsDebugLog") && Contains(text, "Can't start logging to file; "),
                     "the fallback debug log's line, handed over");
        // Neither a success nor a failure record may appear: without a log file the cleaning of
        // the log folder is not even tried.
        check.Expect(!Contains(text, "CleanLogFiles failed") && !Contains(text, "was(were) deleted"),
                     "no log cleaning without a log file");
        check.Expect(Contains(text, "CleanFiles: path doesn't exist or it isn't directory: /nonexistent-bv-folder"),
                     "rule folder");
        // The rule leaves two records, one with the reason and one saying that it was not applied,
        // and the set-up still runs to its end.
        check.Expect(Contains(text, "CleanLogFiles by JSON cfg failed: the rule was not applied"), "rule failure");
        check.Expect(Contains(text, "Direction setup for config.ini is completed"), "completed");
    });
    BV_EXPECT_IN_FRESH_PROCESS([](FreshChecks& check) {
        // The JSON itself is well formed, but max_cnt is a text where a number is needed. That
        // error has to end in a record and must not break off the set-up.
        LogSetupEnv env(
            AppUtilsTest::Text({"LogToCout = 1", "CleanFilesJson = {\"path\": \"/x\", \"max_cnt\": \"many\"}"}), false);
        const BvLogTest::CoutCapture console;
        AppUtils::SetupLogFromConfig(env.Config(), env.Paths(), AppLogProfile{20, 750, 0});
        const std::string text = console.Text();
        check.Expect(Contains(text, "CleanLogFiles by JSON cfg failed: "), "a value of the wrong type is logged");
        check.Expect(Contains(text, "Direction setup for config.ini is completed"), "completed");
    });
}

TEST(SetupLogFromConfigDeathTest, NoDirectionAtAllWhenTheDiskIsFull)
{
    BV_EXPECT_IN_FRESH_PROCESS([](FreshChecks& check) {
        LogSetupEnv env("", false);
        // Exactly as much as the profile's minimum of 512 megabytes. The rule wants more than the
        // minimum, so the log file is refused.
        AppUtils::detail::SetFreeSpaceQueryForTests([](const fs::path&) { return std::uintmax_t(512 * c_megabyte); });
        const AppUtilsTest::EarlyLog before;
        const LogSetupInfo res = AppUtils::SetupLogFromConfig(env.Config(), env.Paths(), AppLogProfile{20, 750, 512});
        check.Expect(res.m_logFileName.empty() && !res.m_udpHolder, "nothing made");
        // With the file refused and no other direction made, the list is empty. The early log is
        // taken down even so and its file does not stay behind.
        check.Equal(BvLogV2::Instance().DirectionsInfo(), std::wstring(), "no direction");
        check.Expect(!fs::exists(before.m_file), "the early file is deleted all the same");
    });
}

TEST(SetupLogFromConfigDeathTest, LogPathAndTheFreeSpaceRule)
{
    // The free-space rule holds only outside debug mode, so the same calls are made in both and
    // the expectations differ where the rule would refuse.
    for (const bool debugMode : {false, true})
    {
        BV_EXPECT_IN_FRESH_PROCESS([debugMode](FreshChecks& check) {
            LogSetupEnv env("", debugMode);
            std::vector<fs::path> asked;
            std::uintmax_t available = 0;
            // Both variables are captured by reference: the test changes 'available' between the
            // calls, and 'asked' collects the folders the query was made for.
            AppUtils::detail::SetFreeSpaceQueryForTests([&](const fs::path& p) -> boost::optional<std::uintmax_t> {
                asked.push_back(p);
                return available;
            });
            // Each call loads a configuration of its own, either without the option or with
            // LogToFile set to the given text, and passes the minimum as the profile's third
            // number.
            const auto pathOf = [&env](const std::string& option, std::uint32_t minMb) {
                AppUtilsTest::ConfigFile file(option.empty() ? "" : "LogToFile = " + option + "\n");
                return AppUtils::GetLogPathFromConfig(file.Load(), env.Paths(), AppLogProfile{20, 750, minMb});
            };
            const fs::path logs = env.DataPath() / "Logs";

            available = 512 * c_megabyte;
            // 536870912 bytes free against a minimum of the same size: refused outside debug mode,
            // where the empty path stands for no log. One byte more is accepted by the next check.
            check.Equal(pathOf("", 512), debugMode ? logs : fs::path(), "at the minimum");
            available = 512 * c_megabyte + 1;
            check.Equal(pathOf("", 512), logs, "one byte more");
            // An option that is present but empty is not the same as a missing one: it means the
            // data folder itself and not its "Logs" folder.
            check.Equal(pathOf("\"\"", 512), env.DataPath(), "an empty option: the data folder");
            check.Equal(pathOf("Sub/Dir", 512), env.DataPath() / "Sub/Dir", "relative");
            available = 0;
            // Nothing is free here and 0 is not more than 0, so a minimum of 0 has to switch the
            // rule off and not merely set a low bar.
            check.Equal(pathOf("", 0), logs, "no minimum");
            check.Equal(pathOf("/abs/logs", 512), fs::path("/abs/logs"), "absolute: no check");
            // Asked for the nearest folder that exists (the log folder is made later).
            check.Equal(asked, debugMode ? std::vector<fs::path>() : std::vector<fs::path>(4, env.DataPath()), "asked");
            // The query refers to local variables of this check, so it is removed before they go
            // out of scope.
            AppUtils::detail::SetFreeSpaceQueryForTests({});
        });
    }
}

TEST(SetupLogFromConfigDeathTest, LevelsFromTheOptionOrTheShortDefault)
{
    BV_EXPECT_IN_FRESH_PROCESS([](FreshChecks& check) {
        LogSetupEnv env("", false);
        const auto capture = BvLogTest::CaptureProcessLog();
        // Each match overwrites the one before, so the latest levels record is returned, or an
        // empty text when there is none.
        const auto lastLevelsRecord = [&capture]() {
            std::wstring text;
            for (const BvLogV2::LogRecord& r : capture->m_records)
                if (r.m_text.rfind(L"New log levels set:", 0) == 0)
                    text = r.m_text;
            return text;
        };
        // The quotes keep the blanks around the value when the file is read, so it is
        // SetLogLevels() that has to trim them. The second argument chooses the default used for a
        // blank value: true the short one, false the long one.
        const auto levelsOf = [&](const std::string& option) {
            AppUtilsTest::ConfigFile file("LogNodes = \"" + option + "\"\n");
            AppUtils::SetLogLevels(file.Load(), true);
            return lastLevelsRecord();
        };
        // The expected records come from setting the same levels directly on the log, so the test
        // compares two records and needs no knowledge of their wording.
        BvLogV2::Instance().SetLogLevels(AppUtils::c_shortDefaultLogLevels);
        const std::wstring shortDefault = lastLevelsRecord();
        BvLogV2::Instance().SetLogLevels("R = 4; R.App = 2");
        const std::wstring own = lastLevelsRecord();
        // Were the two records equal, the checks below could not tell the default from the option.
        check.Expect(shortDefault != own, "different levels");

        check.Equal(levelsOf("   "), shortDefault, "blank");
        check.Equal(levelsOf(""), shortDefault, "empty");
        check.Equal(levelsOf("  R = 4; R.App = 2  "), own, "trimmed");
        BvLogV2::Instance().SetLogLevels(AppUtils::c_longDefaultLogLevels);
        const std::wstring longDefault = lastLevelsRecord();
        AppUtilsTest::ConfigFile blank("");
        AppUtils::SetLogLevels(blank.Load(), false);
        check.Equal(lastLevelsRecord(), longDefault, "the long default");
    });
}

TEST(SetupLogFromConfigDeathTest, AFatalExitAfterTheSetUpLeavesAReportNamingTheLogFile)
{
    // The child that ends writes into this folder and the test process reads it afterwards, so
    // both need the same one.
    const TestSupport::ChildVisibleDir dir("BV_TEST_LOG_SETUP_CRASH_DIR");
    const fs::path reports = dir.Path() / "reports";
    // The hook is installed ahead of the set-up, so the report can name the log only if the set-up
    // passes the file on to a reporter already in place. The halt then ends the child, and the
    // matched text makes sure that it died of this halt and not of an earlier failure.
    EXPECT_DEATH(
        {
            LogSetupEnv env("", false, dir.Path());
            CrashReporter::HookParams params;
            params.m_reportFolder = reports;
            CrashReporter::InstallHook(params);
            AppUtils::SetupLogFromConfig(env.Config(), env.Paths(), AppLogProfile{20, 750, 0});
            ESS_HALT("fatal after the log set-up");
        },
        UtilsTest::AssertText("fatal after the log set-up"));

    std::vector<fs::path> files;
    for (fs::directory_iterator it(reports), end; it != end; ++it)
        files.push_back(it->path());
    // Exactly one report: the loop takes in everything in the folder, so a second report or a
    // leftover partial file would fail here.
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].extension(), ".crash");
    const fs::path logs = dir.Path() / "data" / "ZiZoDozErevar" / "VMware" / "Logs";
    const std::vector<std::string> logNames = Names(logs);
    ASSERT_EQ(logNames.size(), 1u);

    const std::string report = Utils::ReadWholeFile(files[0]);
    // The halt's text has to follow the heading directly and be closed by an empty line, so
    // nothing else may get into the brief section.
    EXPECT_TRUE(Contains(report, "[cr-section-text-brief]\nfatal after the log set-up\n\n")) << report;
    EXPECT_TRUE(Contains(report, "* Stack trace *")) << report;
    const std::string attach = "[cr-section-attach-log]\n" + (logs / logNames[0]).string() + "\n\n";
    // From its last occurrence to the end of the report there may be just the section itself, so
    // it has to stand last. If it is missing, rfind() gives npos and the difference wraps to the
    // report's size plus one, which does not match.
    EXPECT_EQ(report.size() - report.rfind(attach), attach.size()) << report;
}

TEST(SetupLogFromConfigDeathTest, SetupLogToFileReplacesEveryDirection)
{
    BV_EXPECT_IN_FRESH_PROCESS([](FreshChecks& check) {
        UtilsTest::TempDir dir;
        // Logged while only the early log exists, so it can get into the new file through the
        // hand-over alone.
        BvLogV2::RootNode().Add(*BvLogV2::g_info, "kept early");
        const AppUtilsTest::EarlyLog before;
        AppUtils::SetupLogToFile(dir.Path() / "plain.log");
        const std::string directions = NarrowText(BvLogV2::Instance().DirectionsInfo());
        // One direction in total, and it is the file, so nothing of the early log's directions is
        // left.
        check.Expect(CountOf(directions, "id '") == 1 && Contains(directions, "id 'file'"), directions);
        check.Expect(!fs::exists(before.m_file), "the early file is deleted");
        // The file output may add to the name it was given, so the real name is read from the
        // folder, which holds nothing else.
        const std::vector<std::string> names = Names(dir.Path());
        check.Equal(names.size(), std::size_t(1), "one file");
        const std::string text = Utils::ReadWholeFile(dir.Path() / names.front());
        // "[_R] " is the root node's path with the hand-over's "_" before it. The file is searched
        // directly, so SetupLogToFile() has to write readable text.
        check.Expect(Contains(text, "[_R] ") && Contains(text, "kept early"), "handed over: " + text);
    });
}

TEST(SetupLogFromConfigDeathTest, TheSetUpsProfileIsNeededWithoutAGivenOne)
{
    // Without the third argument the profile comes from the application's set-up. None exists in
    // this child, so the assertion on g_pAppSetup ends it.
    EXPECT_DEATH(
        {
            LogSetupEnv env("", false);
            AppUtils::SetupLogFromConfig(env.Config(), env.Paths());
        },
        UtilsTest::AssertText("g_pAppSetup"));
}

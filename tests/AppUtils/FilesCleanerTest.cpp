// File cleaning: by count and by total size, newest first, over the whole tree; the filters; the
// rule's text and JSON forms; links and everything outside the folder stay untouched.

#include <cstdint>
#include <string>
#include <vector>

#include <sys/time.h>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "AppUtils/ConfigTestHelpers.h"
#include "AppUtils/FilesCleaner.h"
#include "AppUtils/SetupLogFromConfig.h"
#include "TestSupport/RootLogCapture.h"
#include "Utils/FileUtils.h"
#include "Utils/JsonNode.h"
#include "Utils/UtilsTestHelpers.h"

namespace fs = boost::filesystem;
using AppUtils::CleanFiles;
using AppUtils::CleanFilesData;
using AppUtils::CleanFilesDataFromJson;

namespace
{
    // One megabyte in bytes, so the size cases can sit exactly on a rule's limit of 1 or one byte
    // past it.
    const std::uint32_t c_mb = 1048576;

    // GoogleTest builds a new fixture for each test, so the temporary folder and the captured log
    // start afresh. The cleaned folder is a subfolder that does not exist until Make first creates
    // it, and the space beside it can hold things the cleaner must not count, such as a link to
    // the root.
    class FilesCleanerTest : public ::testing::Test
    {
    protected:
        fs::path Root() const { return m_dir.Path() / "root"; }

        // A file of 'size' bytes whose modification time is 'age' seconds before a fixed moment.
        fs::path Make(const std::string& relative, int age, std::uintmax_t size = 1)
        {
            const fs::path path = Root() / relative;
            fs::create_directories(path.parent_path());
            AppUtilsTest::WriteFile(path, std::string(static_cast<std::size_t>(size), 'x'));
            // The age is set after the write, because writing would move the modification time to
            // the present.
            SetAge(path, age);
            return path;
        }

        // A larger age means an older file. lutimes changes the times of a link itself rather than
        // of its target, so links can be aged too. The ASSERT needs a function that returns void,
        // and on failure it leaves this helper while the test goes on.
        static void SetAge(const fs::path& path, int age)
        {
            const timeval times[2] = {{c_now - age, 0}, {c_now - age, 0}};
            ASSERT_EQ(::lutimes(path.c_str(), times), 0);
        }

        // Zero in either argument means that this limit is off.
        CleanFilesData Rule(std::uint32_t count, std::uint32_t sizeMb) const
        {
            CleanFilesData data;
            data.m_dirPath = Root();
            data.m_remainFilesCnt = count;
            data.m_maxFilesSizeMb = sizeMb;
            return data;
        }

        // symlink_status does not follow links, so this asks whether the entry itself is there,
        // whatever a link points to. The error code keeps a failed lookup from throwing.
        static bool Exists(const fs::path& path)
        {
            boost::system::error_code ec;
            return fs::exists(fs::symlink_status(path, ec));
        }

        // Ages are counted from a constant, so the order of the files does not depend on the clock
        // or on how fast they are written.
        static constexpr long c_now = 1700000000;
        UtilsTest::TempDir m_dir;
        TestSupport::RootLogCapture m_log;
    };
}

// The index is also the rank by age: f0 is the newest and f24 the oldest. With 20 to keep, f20 to
// f24 go, which gives 5.
TEST_F(FilesCleanerTest, ByCountTheOldestGo)
{
    std::vector<fs::path> files;  // newest first
    for (int i = 0; i < 25; ++i)
        files.push_back(Make("f" + std::to_string(i) + ".log", i * 10));

    EXPECT_EQ(CleanFiles(Rule(20, 0)), 5);
    for (int i = 0; i < 25; ++i)
        EXPECT_EQ(Exists(files[i]), i < 20) << files[i];
    EXPECT_EQ(m_log.Count("|User|Removing by cnt: "), 5u);
    // The same rule run again finds exactly 20 files and has nothing left to remove.
    EXPECT_EQ(CleanFiles(Rule(20, 0)), 0);
}

// Files kept aside (a skipped file in use) take their places among those the count keeps.
TEST_F(FilesCleanerTest, FilesKeptAsideCountAgainstTheCount)
{
    struct Case
    {
        std::uint32_t count;
        std::uint32_t aside;
        int kept;  // of the 5 candidates
    };
    // Count 2 with 1 aside leaves one place, so 1 of the 5 stays and 4 go. With 3 and 5 the places
    // stop at zero; an unsigned 3 - 5 would wrap to a huge number and keep everything. A count of
    // 0 still means no limit, whatever is kept aside.
    for (const Case c : {Case{1, 1, 0}, Case{2, 1, 1}, Case{5, 1, 4}, Case{3, 5, 0}, Case{0, 1, 5}})
    {
        std::vector<fs::path> files;  // newest first
        for (int i = 0; i < 5; ++i)
            files.push_back(Make("f" + std::to_string(i) + ".log", i * 10));
        CleanFilesData data = Rule(c.count, 0);
        data.m_keptAside = c.aside;
        EXPECT_EQ(CleanFiles(data), 5 - c.kept) << c.count << " " << c.aside;
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(Exists(files[i]), i < c.kept) << c.count << " " << c.aside << " " << files[i];
        fs::remove_all(Root());
    }
}

TEST_F(FilesCleanerTest, NoLimitsDeleteNothingAndTheTextSaysSo)
{
    for (int i = 0; i < 3; ++i)
        Make("f" + std::to_string(i), i);
    CleanFilesData data = Rule(0, 0);
    data.m_rxFileMask = AppUtils::CaseInsensitiveRegExp("\\.log$");
    // Zero limits are spelled out in words, while an empty skip pattern leaves nothing after its
    // colon.
    EXPECT_EQ(data.ToString(), L"DirPath: " + Root().wstring() +
                                   L"\nRemainFilesCnt: all\nMaxFilesSizeMb: no limit\nRxFileMask: \\.log$"
                                   L"\nRxFileSkip: ");
    // The run uses a new rule without the mask: f0 to f2 do not end in .log, so a masked run would
    // leave them alone even if zero limits deleted files.
    EXPECT_EQ(CleanFiles(Rule(0, 0)), 0);
    EXPECT_EQ(std::distance(fs::directory_iterator(Root()), fs::directory_iterator()), 3);
    EXPECT_TRUE(m_log.InOrder({"R|User|CleanFiles", "R|User|DirPath: "}));
    EXPECT_EQ(Rule(7, 9).ToString().find(L"RemainFilesCnt: 7\nMaxFilesSizeMb: 9\n") != std::wstring::npos, true);
}

// Sizes are added up from the newest file on. The file that takes the sum past the limit goes, and
// so does every older one, even if it would fit by itself.
TEST_F(FilesCleanerTest, BySizeFromTheFileThatPassesTheLimitOn)
{
    struct Case
    {
        const char* what;
        std::vector<std::uintmax_t> sizes;  // newest first
        std::vector<bool> kept;
    };
    // In the first case 524288 + 524288 = 1048576 equals the limit and stays, and the next single
    // byte passes it. In the second the sum is 1048577 at the middle file, so the last one goes as
    // well, although 524288 + 1 would fit.
    const Case cases[] = {
        {"exactly the limit stays", {c_mb / 2, c_mb / 2, 1, 5}, {true, true, false, false}},
        {"one byte over", {c_mb / 2, c_mb / 2 + 1, 1}, {true, false, false}},
        {"the newest alone is larger: all go", {c_mb + 1, 1, 1}, {false, false, false}},
    };
    for (const Case& c : cases)
    {
        // A file wrongly left by the previous case would change the sums of the next. On the first
        // pass the folder does not exist yet, which remove_all accepts.
        fs::remove_all(Root());
        std::vector<fs::path> files;
        for (std::size_t i = 0; i < c.sizes.size(); ++i)
            files.push_back(Make("s" + std::to_string(i), static_cast<int>(i), c.sizes[i]));
        int deleted = 0;
        for (bool k : c.kept)
            deleted += k ? 0 : 1;
        EXPECT_EQ(CleanFiles(Rule(0, 1)), deleted) << c.what;
        for (std::size_t i = 0; i < files.size(); ++i)
            EXPECT_EQ(Exists(files[i]), c.kept[i]) << c.what << " " << i;
    }
}

// The candidates are new.LOG, mid.log and old.log, aged 1, 2 and 4, and a count of 2 removes the
// last. Ordering each folder by itself would delete nothing, since no folder directly holds more
// than one candidate. Counting notes.txt, the newest of all, would cost mid.log its place.
TEST_F(FilesCleanerTest, FiltersAndSubFoldersMakeOneNewestFirstOrder)
{
    const fs::path newest = Make("a/b/c/new.LOG", 1);
    const fs::path middle = Make("mid.log", 2);
    const fs::path skipped = Make("current.log", 3);
    const fs::path old = Make("a/old.log", 4);
    const fs::path other = Make("a/notes.txt", 0);

    CleanFilesData data = Rule(2, 0);
    data.m_rxFileMask = AppUtils::MakeRegexpForFileExt("log");
    data.m_rxFileSkip = AppUtils::CaseInsensitiveRegExp("CURRENT");
    EXPECT_EQ(CleanFiles(data), 1);
    EXPECT_TRUE(Exists(newest));
    EXPECT_TRUE(Exists(middle));
    EXPECT_TRUE(Exists(skipped));  // neither deleted nor counted
    EXPECT_FALSE(Exists(old));
    EXPECT_TRUE(Exists(other));
    // The two files are current.log, taken out by the skip pattern, and notes.txt, which the mask
    // does not match.
    EXPECT_EQ(m_log.Count("|User|Skip file: "), 2u);
}

TEST_F(FilesCleanerTest, LogFileNamesAreChosenByExtension)
{
    struct Case
    {
        const char* name;
        bool plain;  // MakeRegexpForFileExt("log")
        bool log;    // LogFilesRegexp()
    };
    // The extension needs its dot and must end the name, so "log" and "a.log.1" fail both
    // patterns. The wider pattern also takes a "_pid" ending, but only with digits after it.
    const Case cases[] = {
        {"a.log", true, true},           {"A.LoG", true, true},
        {"app.log_pid123", false, true}, {"app.log_pidx", false, false},
        {"a.log.1", false, false},       {"catalog.logbook", false, false},
        {"log", false, false},           {"x.txt", false, false},
    };
    for (const Case& c : cases)
    {
        // indexIn returns -1 when nothing matches, and 0 or more is the position of a match.
        EXPECT_EQ(AppUtils::MakeRegexpForFileExt("log").indexIn(c.name) >= 0, c.plain) << c.name;
        EXPECT_EQ(AppUtils::LogFilesRegexp().indexIn(c.name) >= 0, c.log) << c.name;
    }
}

TEST_F(FilesCleanerTest, LinksAndWhatTheyPointToStay)
{
    UtilsTest::TempDir outside;
    const fs::path outsideFile = outside.Path() / "target.log";
    AppUtilsTest::WriteFile(outsideFile, "keep");
    const fs::path outsideFolder = outside.Path() / "folder";
    fs::create_directories(outsideFolder);
    AppUtilsTest::WriteFile(outsideFolder / "inner.log", "keep");

    const fs::path kept = Make("kept.log", 0);
    const fs::path old = Make("old.log", 100);
    fs::create_directories(Root());
    fs::create_symlink(outsideFile, Root() / "link.log");
    fs::create_symlink(outsideFolder, Root() / "linked-folder");
    // A walk that followed links would come back into the same tree through this one.
    fs::create_symlink(Root(), Root() / "loop");
    // The link becomes older than old.log, so if it were a candidate it would be deleted too and
    // the result would be 2 instead of 1.
    SetAge(Root() / "link.log", 200);

    EXPECT_EQ(CleanFiles(Rule(1, 0)), 1);
    EXPECT_TRUE(Exists(kept));
    EXPECT_FALSE(Exists(old));
    EXPECT_TRUE(Exists(Root() / "link.log"));
    EXPECT_TRUE(Exists(Root() / "linked-folder"));
    EXPECT_EQ(Utils::ReadWholeFile(outsideFile), "keep");
    EXPECT_EQ(Utils::ReadWholeFile(outsideFolder / "inner.log"), "keep");
}

// Links inside the tree are not followed, but a link given as the rule's own folder is: the older
// of the two files behind it is deleted.
TEST_F(FilesCleanerTest, TheRootMayBeALinkToAFolder)
{
    const fs::path old = Make("old.log", 10);
    const fs::path kept = Make("kept.log", 0);
    const fs::path link = m_dir.Path() / "root-link";
    fs::create_symlink(Root(), link);
    CleanFilesData data = Rule(1, 0);
    data.m_dirPath = link;
    EXPECT_EQ(CleanFiles(data), 1);
    EXPECT_FALSE(Exists(old));
    EXPECT_TRUE(Exists(kept));
}

// A result of -1 means the rule was refused or the folder could not be used, which callers can
// tell from 0, where nothing had to go.
TEST_F(FilesCleanerTest, BadRulesAndFoldersGiveMinusOne)
{
    CleanFilesData data = Rule(1, 0);
    // This pattern does not compile. The root has not been created yet either, but the warning is
    // about the data, so the rule is checked before the folder.
    data.m_rxFileMask = AppUtils::CaseInsensitiveRegExp("([");
    EXPECT_FALSE(data.IsValid());
    EXPECT_EQ(CleanFiles(data), -1);
    EXPECT_EQ(m_log.Count("R|Warning|CleanFiles: Invalid data"), 1u);

    EXPECT_FALSE(CleanFilesData().IsValid());
    EXPECT_EQ(CleanFiles(CleanFilesData()), -1);

    EXPECT_EQ(CleanFiles(Rule(1, 0)), -1);  // the folder is missing
    const fs::path file = Make("file", 0);
    // The rule is built again because data still holds the broken mask, which would be refused
    // before the path is looked at.
    data = Rule(1, 0);
    data.m_dirPath = file;
    EXPECT_EQ(CleanFiles(data), -1);
    // One warning comes from the missing folder and one from the path that names a plain file.
    EXPECT_EQ(m_log.Count("R|Warning|CleanFiles: path doesn't exist or it isn't directory: "), 2u);
}

TEST_F(FilesCleanerTest, RulesFromJson)
{
    // The backslash is escaped twice, for C++ and for JSON: four in the source are two in the JSON
    // text and one in the pattern.
    const boost::optional<CleanFilesData> full = CleanFilesDataFromJson(
        L"{\"path\": \"/x/y\", \"max_cnt\": 3, \"max_size_mb\": 4, \"regexp_mask\": \"\\\\.txt$\", "
        L"\"regexp_skip\": \"keep\"}");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->m_dirPath, fs::path("/x/y"));
    EXPECT_EQ(full->m_remainFilesCnt, 3u);
    EXPECT_EQ(full->m_maxFilesSizeMb, 4u);
    EXPECT_EQ(full->m_rxFileMask.pattern(), "\\.txt$");
    EXPECT_EQ(full->m_rxFileMask.caseSensitivity(), Qt::CaseInsensitive);
    EXPECT_EQ(full->m_rxFileSkip.pattern(), "keep");

    Make("a", 0);
    Make("b", 1);
    // Only the path is required. Missing limits become 0, so such a rule deletes nothing.
    const boost::optional<CleanFilesData> pathOnly =
        CleanFilesDataFromJson(L"{\"path\": \"" + Root().wstring() + L"\"}");
    ASSERT_TRUE(pathOnly);
    EXPECT_EQ(pathOnly->m_remainFilesCnt, 0u);
    EXPECT_EQ(pathOnly->m_maxFilesSizeMb, 0u);
    EXPECT_TRUE(pathOnly->m_rxFileMask.isEmpty());
    EXPECT_EQ(CleanFiles(*pathOnly), 0);

    // Earlier lines are dropped so that the total below covers just the failed readings: the
    // missing path logs one line, while empty or cut-off text gives no rule and logs nothing.
    m_log.Clear();
    EXPECT_FALSE(CleanFilesDataFromJson(L"{\"max_cnt\": 1}"));
    EXPECT_EQ(m_log.Count("R|Warning|There is no path in JSON: {\"max_cnt\": 1}"), 1u);
    EXPECT_FALSE(CleanFilesDataFromJson(L""));
    EXPECT_FALSE(CleanFilesDataFromJson(L"{\"path\": "));
    EXPECT_EQ(m_log.Lines().size(), 1u);

    // Well-formed JSON of the wrong type throws, unlike unreadable text, which just gives no rule.
    EXPECT_THROW(CleanFilesDataFromJson(L"\"text\""), Utils::JsonNode::Error);
    EXPECT_THROW(CleanFilesDataFromJson(L"{\"path\": \"/x\", \"max_cnt\": \"many\"}"), Utils::JsonNode::Error);
}

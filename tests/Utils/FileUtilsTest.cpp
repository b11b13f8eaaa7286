/*
 * Checks the file helpers against real files: existence, creation, removal, copying, disk space,
 * times, saving and a tool that reports who holds a file. Tests that touch the disk work in their
 * own UtilsTest::TempDir, fill it with Write, call a helper and then look at both its result and
 * what is left on disk. Error strings start with a marker such as "stale" or "untouched" where it
 * matters whether success clears the text or leaves it. Failures a caller can meet at run time
 * give false or an exception, while broken preconditions abort and are checked in child processes.
 */
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <pthread.h>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/filesystem.hpp>

#include "TestSupport/SigChldBlocked.h"
#include "Utils/FileUtils.h"
#include "Utils/StringUtils.h"
#include "UtilsTestHelpers.h"

namespace fs = boost::filesystem;

namespace
{
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // the next call. An existing file is replaced.
    void Write(const fs::path& p, const std::string& bytes = "data")
    {
        std::ofstream(p.string(), std::ios::binary) << bytes;
    }

    // A file that can't be opened reads as "", so a missing file and an empty one look alike here.
    std::string Read(const fs::path& p)
    {
        std::ifstream in(p.string(), std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

    // The error texts are wide strings, so paths are widened before they are compared.
    std::wstring W(const fs::path& p) { return Utils::Utf8ToWstring(p.string()); }

    // A folder outside the one being cleaned, reached only through symbolic links.
    struct Outside
    {
        // Stays first: members are initialised in declaration order, and the two paths below are
        // built from dir.
        UtilsTest::TempDir dir;
        fs::path folder = dir.Path() / "precious";
        fs::path file = dir.Path() / "precious.txt";

        Outside()
        {
            fs::create_directory(folder);
            Write(folder / "keep.txt");
            Write(file);
        }

        // Looks at the contents too, so a file emptied through a link counts as damage.
        bool Intact() const
        {
            return fs::exists(folder / "keep.txt") && fs::exists(file) && Read(file) == "data";
        }
    };
}

TEST(FileUtilsTest, PathExistsFollowsLinksAndNeedsAReadableStatus)
{
    UtilsTest::TempDir dir;
    Write(dir.Path() / "f");
    // A symbolic link may be created before its target exists, and this target is never made.
    fs::create_symlink(dir.Path() / "gone", dir.Path() / "dangling");
    fs::create_symlink(dir.Path() / "f", dir.Path() / "link");

    EXPECT_TRUE(Utils::PathExists(dir.Path()));
    EXPECT_TRUE(Utils::PathExists(dir.Path() / "f"));
    EXPECT_TRUE(Utils::PathExists(dir.Path() / "link"));
    EXPECT_FALSE(Utils::PathExists(dir.Path() / "dangling"));
    EXPECT_FALSE(Utils::PathExists(dir.Path() / "missing"));
    // Here the status call fails with an error other than "not found"; the answer must still be
    // false, not an exception.
    EXPECT_FALSE(Utils::PathExists(dir.Path() / std::string(300, 'x')));  // status fails: name too long
}

TEST(FileUtilsTest, CreatingFolders)
{
    UtilsTest::TempDir dir;
    const fs::path nested = dir.Path() / "a" / "b" / "c";
    EXPECT_TRUE(Utils::CreatePath(nested));
    EXPECT_TRUE(fs::is_directory(nested));
    // Boost's create_directories returns false when there was nothing to create, so success can't
    // be read from that value alone.
    EXPECT_TRUE(Utils::CreatePath(nested));  // already there
    EXPECT_FALSE(Utils::CreatePath(fs::path()));
    EXPECT_FALSE(Utils::CheckAndCreatePath(fs::path()));

    Write(dir.Path() / "file");
    EXPECT_TRUE(Utils::CheckAndCreatePath(dir.Path() / "file"));  // exists: nothing created
    EXPECT_TRUE(fs::is_regular_file(dir.Path() / "file"));
    // A regular file stands where a folder is needed, so the path can't be made.
    EXPECT_FALSE(Utils::CreatePath(dir.Path() / "file" / "sub"));

    EXPECT_TRUE(Utils::CheckAndCreatePaths({}));
    // The paths are handled in order: x is created, y fails beneath a regular file, and z is not
    // tried. What was already created stays.
    EXPECT_FALSE(Utils::CheckAndCreatePaths({dir.Path() / "x", dir.Path() / "file" / "y", dir.Path() / "z"}));
    EXPECT_TRUE(fs::is_directory(dir.Path() / "x"));
    EXPECT_FALSE(fs::exists(dir.Path() / "z"));  // stopped at the first failure
}

TEST(FileUtilsTest, RemoveFile)
{
    UtilsTest::TempDir dir;
    std::wstring error = L"untouched";
    // A file that is already missing counts as removed, and the error text is left as it was.
    EXPECT_TRUE(Utils::RemoveFile(dir.Path() / "missing", &error));
    EXPECT_EQ(error, L"untouched");

    Write(dir.Path() / "f");
    EXPECT_TRUE(Utils::RemoveFile(dir.Path() / "f", nullptr));
    EXPECT_FALSE(fs::exists(dir.Path() / "f"));

    fs::create_directories(dir.Path() / "full");
    Write(dir.Path() / "full" / "f");
    // A folder with contents can't be removed by a call meant for one file.
    EXPECT_FALSE(Utils::RemoveFile(dir.Path() / "full", &error));
    // rfind with position 0 is a "starts with" test. The system's own words follow the prefix and
    // may differ between machines, so the next check asks only that something follows.
    EXPECT_EQ(error.rfind(L"Can't delete file: " + W(dir.Path() / "full") + L" // ", 0), 0u) << Utils::WstringToUtf8(error);
    EXPECT_GT(error.size(), (L"Can't delete file: " + W(dir.Path() / "full") + L" // ").size());
}

TEST(FileUtilsTest, ClearFolderKeepsTheFolderAndAssignsTheText)
{
    UtilsTest::TempDir dir;
    const fs::path root = dir.Path() / "root";
    fs::create_directories(root / "sub" / "deeper");
    Write(root / "a.txt");
    Write(root / "sub" / "b.txt");
    Write(root / "sub" / "deeper" / "c.txt");

    // Unlike RemoveFile, ClearFolder assigns the text on success too, so the old value must be
    // gone.
    std::wstring error = L"stale";
    EXPECT_TRUE(Utils::ClearFolder(root, &error));
    EXPECT_EQ(error, L"");
    EXPECT_TRUE(fs::is_directory(root));
    EXPECT_TRUE(fs::is_empty(root));

    error = L"stale";
    EXPECT_TRUE(Utils::ClearFolder(root, &error));  // an empty folder
    EXPECT_EQ(error, L"");

    // A missing folder is an ordinary failure; a path that is not a folder is fatal, as the last
    // test shows.
    EXPECT_FALSE(Utils::ClearFolder(dir.Path() / "missing", &error));
    EXPECT_EQ(error, L"path " + W(dir.Path() / "missing") + L" doesn't exist");
}

TEST(FileUtilsTest, ClearingAndRemovingNeverFollowLinksOut)
{
    Outside outside;
    UtilsTest::TempDir dir;
    const fs::path root = dir.Path() / "root";
    fs::create_directories(root / "sub");
    // Three links lead out of root: to a folder, to a file, and to a folder from one level down,
    // which only the recursion meets.
    fs::create_directory_symlink(outside.folder, root / "dirlink");
    fs::create_symlink(outside.file, root / "filelink");
    fs::create_directory_symlink(outside.folder, root / "sub" / "nested");

    std::wstring error;
    EXPECT_TRUE(Utils::ClearFolder(root, &error)) << Utils::WstringToUtf8(error);
    EXPECT_TRUE(fs::is_empty(root));  // the links themselves are gone
    EXPECT_TRUE(outside.Intact());

    // A folder link given to RemoveFolder goes as a link.
    fs::create_directory_symlink(outside.folder, root / "alias");
    // Renaming acts on the link itself, so the rename step works here without moving the outside
    // folder.
    EXPECT_TRUE(Utils::RemoveFolder(root / "alias", true, &error)) << Utils::WstringToUtf8(error);
    // exists() on the path alone would follow the link and report on its target; symlink_status
    // looks at the link.
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / "alias")));
    EXPECT_TRUE(outside.Intact());

    fs::create_directory_symlink(outside.folder, root / "again");
    // Removing the parent must treat the link inside it in the same way.
    EXPECT_TRUE(Utils::RemoveFolder(root, false, &error));
    EXPECT_FALSE(fs::exists(root));
    EXPECT_TRUE(outside.Intact());
}

TEST(FileUtilsTest, RemoveFolder)
{
    UtilsTest::TempDir dir;
    const fs::path data = dir.Path() / "data";
    fs::create_directories(data / "sub");
    Write(data / "sub" / "f");

    std::wstring error = L"stale";
    EXPECT_TRUE(Utils::RemoveFolder(data, false, &error));
    EXPECT_EQ(error, L"");
    EXPECT_FALSE(fs::exists(data));

    // The second removal fails, since the folder must exist; RemoveFile is more lenient.
    EXPECT_FALSE(Utils::RemoveFolder(data, false, &error));
    EXPECT_EQ(error, L"path " + W(data) + L" doesn't exist");

    Write(dir.Path() / "file");
    // A regular file is refused with an error text and stays, where ClearFolder would abort.
    EXPECT_FALSE(Utils::RemoveFolder(dir.Path() / "file", false, &error));
    EXPECT_EQ(error, L"path " + W(dir.Path() / "file") + L" is not directory");
    EXPECT_TRUE(fs::exists(dir.Path() / "file"));
}

TEST(FileUtilsTest, RemoveFolderRenamesFirstWhenAsked)
{
    struct Case
    {
        const char* name;
        const char* temporary;
    };
    // "_tmp" goes before the extension, so data.bak becomes data_tmp.bak. A leading dot does not
    // start an extension, so .hidden becomes .hidden_tmp.
    for (const Case& c : {Case{"data.bak", "data_tmp.bak"}, Case{"logs", "logs_tmp"}, Case{".hidden", ".hidden_tmp"}})
    {
        UtilsTest::TempDir dir;
        EXPECT_EQ(Utils::details::TemporaryFolderName(dir.Path() / c.name), dir.Path() / c.temporary);
        fs::create_directories(dir.Path() / c.name / "x");
        EXPECT_TRUE(Utils::RemoveFolder(dir.Path() / c.name, true, nullptr)) << c.name;
        EXPECT_FALSE(fs::exists(dir.Path() / c.name));
        // The folder must be gone under its temporary name too, not merely renamed.
        EXPECT_FALSE(fs::exists(dir.Path() / c.temporary));
    }

    // The rename fails when the temporary name is a folder with contents: nothing is touched.
    UtilsTest::TempDir dir;
    fs::create_directories(dir.Path() / "data.bak");
    Write(dir.Path() / "data.bak" / "f");
    // POSIX lets a folder be renamed over an empty one, so the "busy" entry is needed to make the
    // rename fail.
    fs::create_directories(dir.Path() / "data_tmp.bak" / "busy");
    std::wstring error;
    EXPECT_FALSE(Utils::RemoveFolder(dir.Path() / "data.bak", true, &error));
    EXPECT_EQ(error, L"path " + W(dir.Path() / "data.bak") + L" is in use");
    EXPECT_TRUE(fs::exists(dir.Path() / "data.bak" / "f"));
    EXPECT_TRUE(fs::exists(dir.Path() / "data_tmp.bak" / "busy"));
}

TEST(FileUtilsTest, ClearFilesInFolderOnlyTakesAcceptedFiles)
{
    UtilsTest::TempDir dir;
    // The folder's name passes the filter as well, so its survival shows that only files are
    // taken.
    fs::create_directories(dir.Path() / "sub.log");
    Write(dir.Path() / "a.log");
    Write(dir.Path() / "b.txt");
    Write(dir.Path() / "sub.log" / "c.log");

    std::wstring error = L"stale";
    const auto isLog = [](const fs::path& p) { return p.extension() == ".log"; };
    EXPECT_TRUE(Utils::ClearFilesInFolder(dir.Path(), isLog, &error));
    EXPECT_EQ(error, L"");
    EXPECT_FALSE(fs::exists(dir.Path() / "a.log"));
    EXPECT_TRUE(fs::exists(dir.Path() / "b.txt"));
    EXPECT_TRUE(fs::exists(dir.Path() / "sub.log" / "c.log"));  // no recursion, folders stay

    EXPECT_FALSE(Utils::ClearFilesInFolder(dir.Path() / "missing", isLog, &error));
    EXPECT_EQ(error, L"path " + W(dir.Path() / "missing") + L" doesn't exist");
}

TEST(FileUtilsTest, RenameFolder)
{
    UtilsTest::TempDir dir;
    fs::create_directories(dir.Path() / "a");
    EXPECT_TRUE(Utils::RenameFolder(dir.Path() / "a", dir.Path() / "b", nullptr));
    EXPECT_TRUE(fs::is_directory(dir.Path() / "b"));

    std::wstring error;
    // The source was moved away just above, so the system reports ENOENT. Its number is compared,
    // but not the wording after it.
    EXPECT_FALSE(Utils::RenameFolder(dir.Path() / "a", dir.Path() / "c", &error));
    EXPECT_EQ(error.rfind(L"code: " + std::to_wstring(ENOENT) + L": ", 0), 0u) << Utils::WstringToUtf8(error);
}

TEST(FileUtilsTest, CopyFile)
{
    UtilsTest::TempDir dir;
    const fs::path from = dir.Path() / "from.bin";
    const fs::path to = dir.Path() / "to.bin";
    // The length is given because the bytes contain a zero, which would otherwise end the string
    // at "a".
    Write(from, std::string("a\0b", 3));

    std::wstring error;
    EXPECT_TRUE(Utils::CopyFile(from, to, false, &error));
    EXPECT_EQ(Read(to), std::string("a\0b", 3));

    Write(from, "new");
    // Without the overwrite flag an existing target is an error, and its old bytes must still be
    // there.
    EXPECT_FALSE(Utils::CopyFile(from, to, false, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(Read(to), std::string("a\0b", 3));
    EXPECT_TRUE(Utils::CopyFile(from, to, true, &error));
    EXPECT_EQ(Read(to), "new");

    // The source is checked even when overwriting is allowed, and the text tells a missing source
    // from a folder.
    EXPECT_FALSE(Utils::CopyFile(dir.Path() / "missing", to, true, &error));
    EXPECT_EQ(error, W(dir.Path() / "missing") + L" does not exist.");
    EXPECT_FALSE(Utils::CopyFile(dir.Path(), to, true, &error));
    EXPECT_EQ(error, W(dir.Path()) + L" is not a regular file.");

    error = L"untouched";
    // An empty path is not a regular file, but this case gives false without writing an error
    // text.
    EXPECT_FALSE(Utils::IsRegularFile(fs::path(), &error));
    EXPECT_EQ(error, L"untouched");
}

TEST(FileUtilsTest, CopyFileToDirectory)
{
    UtilsTest::TempDir dir;
    fs::create_directories(dir.Path() / "dest");
    Write(dir.Path() / "f.txt", "x");
    // The destination is the folder plus the source's file name: dest and f.txt give dest/f.txt.
    EXPECT_EQ(Utils::MakeDestinationName(dir.Path() / "f.txt", dir.Path() / "dest", nullptr),
              dir.Path() / "dest" / "f.txt");
    EXPECT_TRUE(Utils::CopyFileToDirectory(dir.Path() / "f.txt", dir.Path() / "dest", false, nullptr));
    EXPECT_EQ(Read(dir.Path() / "dest" / "f.txt"), "x");
}

TEST(FileUtilsTest, CopyRecursive)
{
    UtilsTest::TempDir dir;
    const fs::path from = dir.Path() / "from";
    fs::create_directories(from / "a" / "b");
    Write(from / "top.txt", "1");
    Write(from / "a" / "b" / "deep.txt", "2");

    EXPECT_TRUE(Utils::CopyRecursive(from, dir.Path() / "to"));
    EXPECT_EQ(Read(dir.Path() / "to" / "top.txt"), "1");
    EXPECT_EQ(Read(dir.Path() / "to" / "a" / "b" / "deep.txt"), "2");

    Write(from / "top.txt", "changed");
    // The target folder is left from the first copy, so the call is refused as a whole and top.txt
    // keeps "1".
    EXPECT_FALSE(Utils::CopyRecursive(from, dir.Path() / "to"));  // an existing target: nothing merged
    EXPECT_EQ(Read(dir.Path() / "to" / "top.txt"), "1");

    // A single file is accepted as the source too.
    EXPECT_TRUE(Utils::CopyRecursive(from / "top.txt", dir.Path() / "single.txt"));
    EXPECT_EQ(Read(dir.Path() / "single.txt"), "changed");
    EXPECT_FALSE(Utils::CopyRecursive(dir.Path() / "missing", dir.Path() / "other"));
}

TEST(FileUtilsTest, DiskSpace)
{
    UtilsTest::TempDir dir;
    // The result is empty when the space can't be found out, which differs from zero bytes free.
    const boost::optional<std::uintmax_t> available = Utils::GetDiskFreeSpaceBytes(dir.Path());
    ASSERT_TRUE(available);
    EXPECT_FALSE(Utils::GetDiskFreeSpaceBytes(dir.Path() / "missing"));
    // Unknown space does not count as low, even with a limit of 2^30 KB, which is 1 TB.
    EXPECT_FALSE(Utils::IsLowDiskSpace(dir.Path() / "missing", 1u << 30));
    EXPECT_FALSE(Utils::IsLowDiskSpace(dir.Path(), 0));

    // Wide margins (1 GB) keep the comparison clear of other processes writing meanwhile.
    const std::size_t kb = static_cast<std::size_t>(*available / 1024);
    // The limit is in KB, so 1024 * 1024 is 1 GB.
    const std::size_t margin = 1024 * 1024;
    EXPECT_TRUE(Utils::IsLowDiskSpace(dir.Path(), kb + margin));
    // The sizes are unsigned: with less than the margin free, the subtraction would wrap round to
    // a huge limit.
    if (kb > margin)
    {
        EXPECT_FALSE(Utils::IsLowDiskSpace(dir.Path(), kb - margin));
    }
}

TEST(FileUtilsTest, FileLocalTime)
{
    UtilsTest::TempDir dir;
    Write(dir.Path() / "f");
    // Local time, to match the function tested; with UTC the difference would be the zone's
    // offset. The 60 seconds allow for rounding and slow runs.
    const boost::posix_time::ptime now = boost::posix_time::second_clock::local_time();
    const boost::posix_time::time_duration diff = Utils::FileLocalTime(dir.Path() / "f") - now;
    EXPECT_LT(std::abs(diff.total_seconds()), 60);
    EXPECT_THROW(Utils::FileLocalTime(dir.Path() / "missing"), fs::filesystem_error);
}

TEST(FileUtilsTest, FileSaveAndReadWholeFile)
{
    UtilsTest::TempDir dir;
    // Five bytes: x, zero, y, CR and LF. Saving and reading must neither stop at the zero nor
    // convert the line end.
    const std::string bytes("x\0y\r\n", 5);
    // Neither "new" nor "folder" exists yet, so FileSave has to create the parents.
    const fs::path p = dir.Path() / "new" / "folder" / "f.bin";
    EXPECT_TRUE(Utils::FileSave(p, bytes.data(), bytes.size(), false));
    EXPECT_EQ(Utils::ReadWholeFile(p), bytes);

    EXPECT_FALSE(Utils::FileSave(p, "z", 1, false));
    EXPECT_EQ(Utils::ReadWholeFile(p), bytes);
    EXPECT_TRUE(Utils::FileSave(p, "z", 1, true));
    EXPECT_EQ(Utils::ReadWholeFile(p), "z");

    // A write that fails only when the buffer reaches the device is a failure.
    if (fs::exists("/dev/full"))
    {
        // This Linux device refuses written data as if the disk were full. One byte can sit in the
        // stream's buffer, so the failure may show only on flush or close.
        EXPECT_FALSE(Utils::FileSave("/dev/full", "z", 1, true));
    }

    // A name without a folder part is refused, and nothing appears in the current folder.
    EXPECT_FALSE(Utils::FileSave("bare-name.bin", "z", 1, true));
    EXPECT_FALSE(fs::exists("bare-name.bin"));
    // A missing file reads as empty text, so this result alone can't tell the two apart.
    EXPECT_EQ(Utils::ReadWholeFile(dir.Path() / "missing"), "");
}

TEST(FileUtilsTest, LockedFileInfoRunsTheToolWithoutAShell)
{
    UtilsTest::TempDir dir;
    // A shell would take the semicolon as the end of one command and the start of another. Passed
    // as a single argument, the whole name reaches the tool as $1.
    const fs::path target = dir.Path() / "target; touch pwned.txt";
    Write(target);
    const fs::path tool = dir.Path() / "handle.exe";

    // Three checks come in order: the target must exist, then the tool must exist, then it must
    // start. Each has its own text.
    EXPECT_EQ(Utils::LockedFileInfo(dir.Path() / "missing"),
              "Specified filename " + (dir / "missing") + " does not exist.");
    EXPECT_EQ(Utils::details::LockedFileInfo(target, tool), "Could not find " + tool.string() + " file.");

    Write(tool, "#!/bin/sh\necho \"held: $1\"\n");
    EXPECT_EQ(Utils::details::LockedFileInfo(target, tool), "Cannot start process.");  // not executable

    // The same script now starts, since only the execute permission was lacking.
    fs::permissions(tool, fs::owner_all);
    EXPECT_EQ(Utils::details::LockedFileInfo(target, tool), "held: " + target.string() + "\n");
    EXPECT_FALSE(fs::exists(dir.Path() / "pwned.txt"));
}

namespace
{
    // Asks the tools with SIGCHLD blocked, and tells on the standard error what came back and
    // whether the signal dispositions changed.
    [[noreturn]] void LockedFileInfoWithSigChldBlocked(const fs::path& target, const fs::path& tool,
                                                       const fs::path& refused)
    {
        // Built before the tool calls, so that its "as before" answers span both of them.
        const TestSupport::SigChldBlocked blocked;
        const std::string said = Utils::details::LockedFileInfo(target, tool);
        const std::string notStarted = Utils::details::LockedFileInfo(target, refused);
        // Asked after both calls, so it covers the tool that ran and the one that was refused.
        const bool same = blocked.PipeAsBefore() && blocked.ChldAsBefore();
        // The parent sees only the standard error and the exit code. If the output is wrong, it is
        // printed itself instead of "output", so the failure message shows it.
        std::fprintf(stderr, "[%s][%s] dispositions %s\n",
                     said == "held: " + target.string() + "\n" ? "output" : said.c_str(), notStarted.c_str(),
                     same ? "as before" : "changed");
        // Ends at once, without exit handlers or static destructors. The code is 0 whatever
        // happened, so the printed line decides the test.
        std::_Exit(0);
    }
}

// In a fresh process whose every thread blocks SIGCHLD (a host that takes its signals with
// sigwait or a signalfd): the tool's output comes back, a tool that cannot be executed is refused
// at once, and the process's signal dispositions stay as they were.
TEST(FileUtilsDeathTest, LockedFileInfoNeedsNoSignalAndLeavesTheDispositionsAsTheyWere)
{
    UtilsTest::TempDir dir;
    const fs::path target = dir.Path() / "target";
    Write(target);
    const fs::path tool = dir.Path() / "handle.exe";
    const fs::path refused = dir.Path() / "refused.exe";
    Write(tool, "#!/bin/sh\necho \"held: $1\"\n");
    fs::permissions(tool, fs::owner_all);
    // The same script without execute permission, so starting it must fail.
    Write(refused, "#!/bin/sh\necho \"held: $1\"\n");
    EXPECT_EXIT(LockedFileInfoWithSigChldBlocked(target, tool, refused),
                ::testing::ExitedWithCode(0), "\\[output\\]\\[Cannot start process\\.\\] dispositions as before\n");
}

TEST(FileUtilsTest, IsSubpathIsLexical)
{
    // Paths are compared part by part: "a/bc" begins with the text "a/b", but its second part
    // differs. None of these paths needs to exist.
    EXPECT_TRUE(Utils::IsSubpath("a/b", "a/b/c/d"));
    EXPECT_TRUE(Utils::IsSubpath("a/b", "a/b"));
    EXPECT_FALSE(Utils::IsSubpath("a/b", "a/bc"));
    EXPECT_FALSE(Utils::IsSubpath("a/b/c", "a/b"));
    EXPECT_TRUE(Utils::IsSubpath("/", "/x/y"));
}

TEST(FileUtilsTest, GetFilesSize)
{
    UtilsTest::TempDir dir;
    Write(dir.Path() / "a", "123");
    Write(dir.Path() / "b", "45");
    // 3 + 2 bytes give 5. An empty list succeeds with 0, while one missing file makes the whole
    // result false.
    EXPECT_EQ(Utils::GetFilesSize({dir.Path() / "a", dir.Path() / "b"}), std::make_pair(true, std::uintmax_t(5)));
    EXPECT_EQ(Utils::GetFilesSize({}), std::make_pair(true, std::uintmax_t(0)));
    EXPECT_FALSE(Utils::GetFilesSize({dir.Path() / "a", dir.Path() / "missing"}).first);
}

TEST(FileUtilsDeathTest, BrokenPreconditionsAreFatal)
{
    UtilsTest::TempDir dir;
    Write(dir.Path() / "file");
    const auto any = [](const fs::path&) { return true; };
    // The expected texts are the asserted conditions themselves, so changing how a condition is
    // written in the code breaks these checks.
    EXPECT_DEATH(Utils::RemoveFile(fs::path(), nullptr), UtilsTest::AssertText("!filePath.empty()"));
    EXPECT_DEATH(Utils::ClearFolder(fs::path(), nullptr), UtilsTest::AssertText("!path.empty()"));
    EXPECT_DEATH(Utils::ClearFolder(dir.Path() / "file", nullptr),
                 UtilsTest::AssertText("boost::filesystem::is_directory(path, ec)"));
    // An empty boost::function converts to false, so the check fails before any file is looked at.
    EXPECT_DEATH(Utils::ClearFilesInFolder(dir.Path(), boost::function<bool (const fs::path&)>(), nullptr),
                 UtilsTest::AssertText("checkFn"));
    EXPECT_DEATH(Utils::ClearFilesInFolder(dir.Path() / "file", any, nullptr),
                 UtilsTest::AssertText("boost::filesystem::is_directory( path, ec )"));
    EXPECT_DEATH(Utils::CopyFile(fs::path(), "x", true, nullptr), UtilsTest::AssertText("!fileFrom.empty()"));
    EXPECT_DEATH(Utils::CopyFile(dir.Path() / "file", fs::path(), true, nullptr),
                 UtilsTest::AssertText("!fileTo.empty()"));
    // Both arguments are empty, so this also fixes that the folder is checked before the file.
    EXPECT_DEATH(Utils::MakeDestinationName(fs::path(), fs::path(), nullptr), UtilsTest::AssertText("!dirTo.empty()"));
    EXPECT_DEATH(Utils::CopyFileToDirectory(fs::path(), dir.Path(), true, nullptr),
                 UtilsTest::AssertText("!fileFrom.empty()"));
}

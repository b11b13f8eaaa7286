// Folders and files of this user alone: folders made 0700 whatever the umask, the test of a folder
// found (owner, others' write, sticky, the owner's own access) and files made exclusively, 0600,
// never through a link.

#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "TestSupport/ProcessCap.h"
#include "TestSupport/UserFolder.h"
#include "Utils/OwnFiles.h"
#include "UtilsTestHelpers.h"

namespace fs = boost::filesystem;

namespace
{
    mode_t ModeOf(const fs::path& path)
    {
        struct stat st{};
        return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 01000000;
    }

    // Sets the umask for its scope.
    class UmaskScope
    {
    public:
        explicit UmaskScope(mode_t mask) : m_old(::umask(mask)) {}
        ~UmaskScope() { ::umask(m_old); }

    private:
        const mode_t m_old;
    };

    bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

    void WriteFile(const fs::path& path, const std::string& bytes)
    {
        std::ofstream(path.string(), std::ios::binary) << bytes;
    }

    std::string ReadFile(const fs::path& path)
    {
        std::ifstream in(path.string(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
}

TEST(OwnFilesTest, FoldersMadeAreTheOwnersAloneWhateverTheUmask)
{
    UtilsTest::TempDir dir;
    for (const mode_t mask : {mode_t(022), mode_t(0777), mode_t(0)})
    {
        const fs::path top = dir.Path() / ("mask" + std::to_string(mask));
        std::string why;
        {
            const UmaskScope scope(mask);
            ASSERT_EQ(Utils::MakeOwnFolders(top / "a" / "b", why), 0) << why;
        }
        for (const fs::path& p : {top, top / "a", top / "a" / "b"})
            EXPECT_EQ(ModeOf(p), 0700u) << p << " umask " << mask;
    }
    // A folder found is left as it is; something else under the name, or no name, fails.
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0751), 0);
    std::string why;
    EXPECT_EQ(Utils::MakeOwnFolders(dir.Path(), why), 0);
    EXPECT_EQ(ModeOf(dir.Path()), 0751u);
    WriteFile(dir.Path() / "file", "x");
    EXPECT_EQ(Utils::MakeOwnFolders(dir.Path() / "file", why), ENOTDIR);
    EXPECT_EQ(Utils::MakeOwnFolders(dir.Path() / "file" / "sub", why), ENOTDIR);
    EXPECT_TRUE(Contains(why, (dir.Path() / "file" / "sub").string())) << why;
    EXPECT_EQ(Utils::MakeOwnFolders(fs::path(), why), EINVAL);
}

TEST(OwnFilesTest, AFolderFoundIsFitOnlyWhenOthersCannotSwapItsFiles)
{
    UtilsTest::TempDir dir;
    const unsigned other = TestSupport::OwnCapUser(::getpid());
    struct Case
    {
        const char* name;
        mode_t mode;
        bool othersOwn;  // owned by another user (only when the test is root)
        const char* problem;  // empty: fit
    };
    const Case cases[] = {
        {"own", 0700, false, ""},
        {"own-open-for-reading", 0755, false, ""},
        {"own-world-writable", 0777, false, "others may write in it and it is not sticky (mode 0777)"},
        {"own-sticky", 01777, false, ""},
        {"others", 0755, true, "owned by user "},
        {"others-sticky", 01777, true, "owned by user "},
    };
    for (const Case& c : cases)
    {
        if (c.othersOwn && ::geteuid() != 0)
            continue;  // only root can give a folder away
        const fs::path folder = dir.Path() / c.name;
        fs::create_directory(folder);
        ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
        if (c.othersOwn)
        {
            ASSERT_EQ(::chown(folder.c_str(), other, other), 0);
        }
        const std::string problem = Utils::OwnFolderProblem(folder);
        EXPECT_EQ(problem.empty(), std::string(c.problem).empty()) << c.name << ": " << problem;
        EXPECT_TRUE(Contains(problem, c.problem)) << c.name << ": " << problem;

        if (!problem.empty())
            continue;
        // A fit folder takes own files made by their full name.
        std::string why;
        int fd = -1;
        EXPECT_EQ(Utils::CreateOwnFile(AT_FDCWD, (folder / "own.log").string(), &fd, why),
                  Utils::OwnFileResult::Created)
            << c.name << ": " << why;
        if (fd >= 0)
            ::close(fd);
    }
    EXPECT_EQ(Utils::OwnFolderProblem("/"), "");  // root's, others may not write
    WriteFile(dir.Path() / "file", "x");
    EXPECT_EQ(Utils::OwnFolderProblem(dir.Path() / "file"), "not a folder");
}

// A user's own folder that the user may not use (made mode 0000 under umask 0777) is not fit:
// a capped child, as a user of its own, looks at one it owns.
TEST(OwnFilesTest, AnOwnFolderItsOwnerMayNotUseIsNotFit)
{
    const unsigned user = TestSupport::OwnCapUser(::getpid());
    TestSupport::UserFolder base(user);
    ASSERT_TRUE(base.Ready()) << base.Error();
    const std::string folder = base.Path() + "/closed";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    ASSERT_TRUE(base.Give(folder)) << base.Error();
    const int res = TestSupport::InCappedChild([&folder]() {
        if (::chmod(folder.c_str(), 0) != 0)
            return 1;
        const std::string problem = Utils::OwnFolderProblem(folder);
        if (problem != "its owner may not enter and write in it (mode 0000)")
            return 2;
        return ::chmod(folder.c_str(), 0700) == 0 && Utils::OwnFolderProblem(folder).empty() ? 0 : 3;
    });
    EXPECT_EQ(res, 0);
}

TEST(OwnFilesTest, FilesAreNewAndPrivateAndNeverMadeThroughALink)
{
    UtilsTest::TempDir dir;
    std::string why;
    ASSERT_EQ(Utils::OwnFolderProblem(dir.Path()), "");
    // Made by their full names, as the log output makes its files.
    const auto full = [&dir](const char* name) { return (dir.Path() / name).string(); };

    int fd = -1;
    {
        const UmaskScope scope(0777);
        ASSERT_EQ(Utils::CreateOwnFile(AT_FDCWD, full("new.log"), &fd, why), Utils::OwnFileResult::Created) << why;
    }
    EXPECT_GT(fd, 2);
    EXPECT_EQ(ModeOf(dir.Path() / "new.log"), 0600u);
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_EQ(::write(fd, "x", 1), 1);
    ::close(fd);

    WriteFile(dir.Path() / "target", "keep");
    fs::create_symlink(dir.Path() / "target", dir.Path() / "link.log");
    fs::create_symlink(dir.Path() / "missing", dir.Path() / "dangling.log");
    ASSERT_EQ(::mkfifo((dir.Path() / "fifo.log").c_str(), 0600), 0);
    for (const char* name : {"new.log", "link.log", "dangling.log", "fifo.log"})
    {
        EXPECT_EQ(Utils::CreateOwnFile(AT_FDCWD, full(name), &fd, why), Utils::OwnFileResult::Taken) << name;
        EXPECT_EQ(fd, -1) << name;
        EXPECT_TRUE(Contains(why, name)) << why;
    }
    EXPECT_EQ(ReadFile(dir.Path() / "target"), "keep");
    EXPECT_FALSE(fs::exists(dir.Path() / "missing"));
    EXPECT_EQ(Utils::CreateOwnFile(AT_FDCWD, full("no/such/folder"), &fd, why), Utils::OwnFileResult::Failed);

    // Only an own regular file with no other name is removed.
    fs::create_hard_link(dir.Path() / "target", dir.Path() / "second-name");
    for (const char* name : {"link.log", "dangling.log", "fifo.log", "target", "missing.log"})
        EXPECT_FALSE(Utils::RemoveOwnFile(AT_FDCWD, full(name))) << name;
    EXPECT_TRUE(Utils::RemoveOwnFile(AT_FDCWD, full("new.log")));
    EXPECT_FALSE(fs::exists(dir.Path() / "new.log"));
    EXPECT_TRUE(fs::exists(dir.Path() / "target"));
}

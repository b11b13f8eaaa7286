// A file replaced whole or not at all: the new file takes the old one's permission bits (a new one
// 0666 less the umask), a link's target is written in place (the link kept; a dangling one's target
// made, as open makes it), in the folder form a link is replaced itself, a device is written in
// place, and a replacement that is not committed leaves the old file (or no file) and nothing
// beside it. (Every writer under every case, failed syncs, read-only and
// other users' files, sticky folders, long names and hard links included:
// tests/AppUtils/FileWritersTest.cpp; against open() itself, as root and as another user:
// FileReplaceOracleTest.cpp.)
#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QTemporaryDir>

#include "Platform/CloseOnExecFile.h"
#include "Platform/FileReplace.h"

namespace
{
    class FileReplaceTest : public ::testing::Test
    {
    protected:
        std::string Path(const char* name) const { return m_dir.filePath(name).toStdString(); }

        std::string Contents(const char* name) const { return Platform::ReadFileBytes(Path(name)).value_or("<none>"); }

        unsigned Mode(const char* name) const
        {
            struct stat st{};
            ::stat(Path(name).c_str(), &st);
            return st.st_mode & 07777;
        }

        QStringList Entries() const { return QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot); }

        static bool Replace(const std::string& path, const std::string& text)
        {
            Platform::FileReplace file(path);
            return file.Open() && file.Write(text.data(), text.size()) && file.Commit();
        }

        QTemporaryDir m_dir;
    };
}

TEST_F(FileReplaceTest, TakesTheOldFilesPermissionBitsOrTheUmasks)
{
    ASSERT_TRUE(Replace(Path("old"), "old"));
    ASSERT_EQ(::chmod(Path("old").c_str(), 0640), 0);
    ASSERT_TRUE(Replace(Path("old"), "new"));
    EXPECT_EQ(Contents("old"), "new");
    EXPECT_EQ(Mode("old"), 0640u);

    const mode_t was = ::umask(027);
    const bool made = Replace(Path("made"), "made");
    ::umask(was);
    ASSERT_TRUE(made);
    EXPECT_EQ(Mode("made"), 0640u);
    EXPECT_EQ(Entries(), (QStringList{"made", "old"}));
}

TEST_F(FileReplaceTest, TheDescriptorIsCloseOnExec)
{
    Platform::FileReplace file(Path("f"));
    ASSERT_TRUE(file.Open());
    EXPECT_NE(::fcntl(file.Descriptor(), F_GETFD) & FD_CLOEXEC, 0);
}

TEST_F(FileReplaceTest, WithoutCommitTheOldFileStaysAndNothingBesideIt)
{
    ASSERT_TRUE(Replace(Path("f"), "old"));
    {
        Platform::FileReplace file(Path("f"));
        ASSERT_TRUE(file.Open());
        ASSERT_TRUE(file.Write("new, longer", 11));
        EXPECT_EQ(Entries().size(), 2) << "the temporary file beside it";
    }
    EXPECT_EQ(Contents("f"), "old");
    EXPECT_EQ(Entries(), QStringList{"f"});

    // A new file: the open that may make it leaves the name free until the commit.
    {
        Platform::FileReplace file(Path("fresh"));
        ASSERT_TRUE(file.Open());
        ASSERT_TRUE(file.Write("new", 3));
        EXPECT_EQ(Entries().size(), 2) << "the temporary file beside the old one";
        EXPECT_FALSE(Entries().contains("fresh"));
    }
    EXPECT_EQ(Entries(), QStringList{"f"});

    errno = 0;
    Platform::FileReplace nowhere(Path("no/such/folder/f"));
    EXPECT_FALSE(nowhere.Open());
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(nowhere.Commit());
}

// A link is followed by the kernel's open; the file it reaches is written in place (its folder is
// not known without reading the link), so the link stays a link and the target keeps its inode.
TEST_F(FileReplaceTest, ALinksTargetIsWrittenInPlace)
{
    ASSERT_TRUE(Replace(Path("target"), "old bytes"));
    struct stat before{};
    ASSERT_EQ(::stat(Path("target").c_str(), &before), 0);
    ASSERT_EQ(::symlink("target", Path("link").c_str()), 0);
    {
        Platform::FileReplace file(Path("link"));
        ASSERT_TRUE(file.Open());
        ASSERT_TRUE(file.Write("new", 3));
        EXPECT_EQ(Contents("target"), "old bytes") << "whole until the commit";
        EXPECT_EQ(Entries().size(), 2) << "nothing beside it";
        ASSERT_TRUE(file.Commit());
    }
    EXPECT_EQ(Contents("target"), "new");
    struct stat st{};
    ASSERT_EQ(::lstat(Path("link").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(::stat(Path("target").c_str(), &st), 0);
    EXPECT_EQ(st.st_ino, before.st_ino);

    // As open follows it: a dangling link's target is made, through a chain of links too.
    ASSERT_EQ(::symlink("missing", Path("dangling").c_str()), 0);
    ASSERT_EQ(::symlink("dangling", Path("chain").c_str()), 0);
    ASSERT_TRUE(Replace(Path("chain"), "made"));
    EXPECT_EQ(Contents("missing"), "made");
    EXPECT_EQ(Entries(), (QStringList{"chain", "dangling", "link", "missing", "target"}));

    // Into a folder that is not there, or round a loop: what open says.
    ASSERT_EQ(::symlink("nowhere/file", Path("lost").c_str()), 0);
    errno = 0;
    EXPECT_FALSE(Replace(Path("lost"), "x"));
    EXPECT_EQ(errno, ENOENT);
    ASSERT_EQ(::symlink("loop", Path("loop").c_str()), 0);
    errno = 0;
    EXPECT_FALSE(Replace(Path("loop"), "x"));
    EXPECT_EQ(errno, ELOOP);
    EXPECT_EQ(Entries(), (QStringList{"chain", "dangling", "link", "loop", "lost", "missing", "target"}));

    // What the open made through a dangling link cannot be named without reading the link: it
    // stays, empty, when the replace is not committed.
    ASSERT_EQ(::symlink("unmade", Path("toward").c_str()), 0);
    {
        Platform::FileReplace file(Path("toward"));
        ASSERT_TRUE(file.Open());
        ASSERT_TRUE(file.Write("x", 1));
    }
    EXPECT_EQ(Contents("unmade"), "");
}

// The name moved away between the open and the commit: the file the open reached is written, in
// place, and nothing is made at the name.
TEST_F(FileReplaceTest, ANameMovedAwayBeforeTheCommitLeavesTheBytesInTheFileOpenReached)
{
    ASSERT_TRUE(Replace(Path("f"), "old"));
    {
        Platform::FileReplace file(Path("f"));
        ASSERT_TRUE(file.Open());
        ASSERT_TRUE(file.Write("new", 3));
        ASSERT_EQ(::rename(Path("f").c_str(), Path("moved").c_str()), 0);
        EXPECT_TRUE(file.Commit());
    }
    EXPECT_EQ(Contents("moved"), "new");
    EXPECT_EQ(Entries(), QStringList{"moved"});
}

// The path form's commit as new: a name that was free is taken; one that held a file says EEXIST
// and keeps it.
TEST_F(FileReplaceTest, ThePathFormsCommitAsNewTakesOnlyAFreeName)
{
    {
        Platform::FileReplace file(Path("free"));
        ASSERT_TRUE(file.Open());
        ASSERT_TRUE(file.Write("new", 3));
        EXPECT_TRUE(file.CommitAsNew());
    }
    EXPECT_EQ(Contents("free"), "new");
    {
        Platform::FileReplace file(Path("free"));
        ASSERT_TRUE(file.Open());
        ASSERT_TRUE(file.Write("other", 5));
        errno = 0;
        EXPECT_FALSE(file.CommitAsNew());
        EXPECT_EQ(errno, EEXIST);
    }
    EXPECT_EQ(Contents("free"), "new");
    EXPECT_EQ(Entries(), QStringList{"free"});
}

// The folder form (an archive's files): a link at the name is replaced, never followed; the
// commit as new leaves what is at the name and says EEXIST.
TEST_F(FileReplaceTest, InAFolderALinkIsReplacedAndANewFileReplacesNothing)
{
    ASSERT_TRUE(Replace(Path("target"), "old"));
    ASSERT_EQ(::symlink("target", Path("link").c_str()), 0);
    const int folder = ::open(m_dir.path().toStdString().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    {
        Platform::FileReplace file(folder, "link");
        ASSERT_TRUE(file.Open());
        ASSERT_TRUE(file.Write("new", 3));
        EXPECT_TRUE(file.Commit());
    }
    struct stat st{};
    ASSERT_EQ(::lstat(Path("link").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(Contents("link"), "new");
    EXPECT_EQ(Contents("target"), "old");
    {
        Platform::FileReplace file(folder, "target");
        ASSERT_TRUE(file.Open());
        ASSERT_TRUE(file.Write("other", 5));
        errno = 0;
        EXPECT_FALSE(file.CommitAsNew());
        EXPECT_EQ(errno, EEXIST);
    }
    EXPECT_EQ(Contents("target"), "old");
    EXPECT_EQ(Entries(), (QStringList{"link", "target"}));
    ::close(folder);
}

// A device has nothing to cut: it is written in place, and no file is made beside it.
TEST_F(FileReplaceTest, ADeviceIsWrittenInPlace)
{
    const auto devices = [] { return QDir("/dev").entryList(QDir::AllEntries | QDir::Hidden | QDir::System); };
    const QStringList before = devices();
    EXPECT_TRUE(Replace("/dev/null", "data"));
    errno = 0;
    EXPECT_FALSE(Replace("/dev/full", "data"));
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(devices(), before);
}

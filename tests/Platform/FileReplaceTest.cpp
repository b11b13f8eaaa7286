// A file replaced whole or not at all: the new file takes the old one's permission bits (a new one
// 0666 less the umask), a link is replaced where it leads (a dangling one's target made), in the
// folder form a link is replaced itself, a device is written in place, and a replacement that is
// not committed leaves the old file and nothing beside it. (Every writer under every case, failed
// syncs, read-only and other users' files, sticky folders, long names and hard links included:
// tests/AppUtils/FileWritersTest.cpp.)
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

    errno = 0;
    Platform::FileReplace nowhere(Path("no/such/folder/f"));
    EXPECT_FALSE(nowhere.Open());
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(nowhere.Commit());
}

TEST_F(FileReplaceTest, ALinkIsReplacedWhereItLeads)
{
    ASSERT_TRUE(Replace(Path("target"), "old"));
    ASSERT_EQ(::symlink("target", Path("link").c_str()), 0);
    ASSERT_TRUE(Replace(Path("link"), "new"));
    EXPECT_EQ(Contents("target"), "new");
    struct stat st{};
    ASSERT_EQ(::lstat(Path("link").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));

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

// A file replaced whole or not at all: the new file takes the old one's permission bits (a new one
// 0666 less the umask), a link is replaced where it leads, a device is written in place, and a
// replacement that is not committed leaves the old file and nothing beside it.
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

    ASSERT_EQ(::symlink("missing", Path("dangling").c_str()), 0);
    errno = 0;
    EXPECT_FALSE(Replace(Path("dangling"), "new"));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(Entries(), (QStringList{"dangling", "link", "target"}));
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

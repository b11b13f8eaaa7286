// Files the framework opens are close-on-exec from their first instant: a stream in every fopen
// mode, with fopen's own results; whole-file reads and writes, their limits and their failures.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include <fcntl.h>

#include <QTemporaryDir>

#include "Platform/CloseOnExecFile.h"

namespace
{
    struct StreamCase
    {
        const char* mode;
        bool fileExists;     // the file holds "old" before the open
        bool opens;
        const char* after;   // the file's contents once "new" was written (when it opens)
    };

    // Each case gets a temporary folder of its own, so a case with fileExists false starts with no
    // file whatever the other cases wrote.
    class StreamModeTest : public ::testing::TestWithParam<StreamCase>
    {
    protected:
        std::string Path() const { return m_dir.filePath("file").toStdString(); }
        QTemporaryDir m_dir;
    };

    std::string Contents(const std::string& path)
    {
        return Platform::ReadFileBytes(path).value_or("<none>");
    }
}

TEST_P(StreamModeTest, OpensAsFopenDoesAndCloseOnExec)
{
    const StreamCase& c = GetParam();
    if (c.fileExists)
    {
        ASSERT_TRUE(Platform::WriteFileBytes(Path(), "old", 3));
    }
    FILE* stream = Platform::OpenStreamCloseOnExec(Path(), c.mode);
    // A case that must not open ends here, so its "after" text is never compared.
    ASSERT_EQ(c.opens, stream != nullptr) << c.mode;
    if (stream == nullptr)
        return;
    // FD_CLOEXEC is a descriptor flag, read by F_GETFD; F_GETFL would give the status flags
    // instead.
    const int flags = ::fcntl(::fileno(stream), F_GETFD);
    EXPECT_NE(0, flags & FD_CLOEXEC) << c.mode;
    // Only a plain read mode skips the write: "r" leaves "old", while "r+" has the '+' and writes.
    if (c.mode[0] != 'r' || std::string(c.mode).find('+') != std::string::npos)
    {
        EXPECT_EQ(3u, std::fwrite("new", 1, 3, stream));
    }
    // The three bytes may still sit in the stream's buffer; closing flushes them, so it must come
    // before the contents are read.
    EXPECT_EQ(0, std::fclose(stream));
    EXPECT_EQ(c.after, Contents(Path())) << c.mode;
}

// "r+" writes over "old" from its start and gives "new", "a" adds at the end and gives "oldnew",
// and "wx" opens only where no file exists.
INSTANTIATE_TEST_SUITE_P(Modes, StreamModeTest,
                         ::testing::Values(StreamCase{"r", true, true, "old"}, StreamCase{"rb", false, false, ""},
                                           StreamCase{"r+", true, true, "new"}, StreamCase{"w", true, true, "new"},
                                           StreamCase{"wb", false, true, "new"}, StreamCase{"a", true, true, "oldnew"},
                                           StreamCase{"a+b", false, true, "new"}, StreamCase{"wx", true, false, ""},
                                           StreamCase{"wx", false, true, "new"}, StreamCase{"q", false, false, ""},
                                           StreamCase{"rw", true, false, ""}));

TEST(CloseOnExecFileTest, ReadsAtMostTheLimitAndNothingOfAMissingFile)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("file").toStdString();
    const std::string text(10000, 'x');
    ASSERT_TRUE(Platform::WriteFileBytes(path, text.data(), text.size()));
    EXPECT_EQ(text, Platform::ReadFileBytes(path).value_or(""));
    // The limit cuts the result short and is no failure: 5000 of the 10000 bytes come back.
    EXPECT_EQ(std::string(5000, 'x'), Platform::ReadFileBytes(path, 5000).value_or(""));
    EXPECT_FALSE(Platform::ReadFileBytes(dir.filePath("missing").toStdString()));
    EXPECT_FALSE(Platform::ReadFileBytes(dir.path().toStdString())) << "a folder reads nothing";
    // Writing no bytes must still empty the file, which held 10000 until now.
    ASSERT_TRUE(Platform::WriteFileBytes(path, "", 0));
    EXPECT_EQ("", Platform::ReadFileBytes(path).value_or("<none>")) << "an empty file is read, empty";
}

TEST(CloseOnExecFileTest, AWriteThatFailsIsReported)
{
    // Cleared first, so that the ENOSPC below can't be left over from an earlier call.
    errno = 0;
    // /dev/full opens normally and fails writes with ENOSPC, so the write is what fails here, not
    // the open.
    EXPECT_FALSE(Platform::WriteFileBytes("/dev/full", "data", 4));
    EXPECT_EQ(ENOSPC, errno);
    QTemporaryDir dir;
    EXPECT_FALSE(Platform::WriteFileBytes(dir.filePath("no/such/folder").toStdString(), "data", 4));
}

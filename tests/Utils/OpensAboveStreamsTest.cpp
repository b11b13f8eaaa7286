// A gzip output made in a host that closed its standard streams: neither the source nor the
// output takes one of the numbers 0-2, so a host thread writing to its stdout meanwhile never
// writes into the archive. Run in a child process (the test program keeps its streams).
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Utils/CompressedFile.h"
#include "Utils/StringUtils.h"
#include "GunzipHelper.h"
#include "UtilsTestHelpers.h"

namespace
{
    // What went wrong in the child, as its exit code.
    enum GzipOutcome
    {
        c_gzipIntact = 0,
        c_gzipNoFolder = 10,
        c_gzipNoFifo,
        c_gzipNotClosed,
        c_gzipNoWriter,
        c_gzipStreamTaken,
        c_gzipHostWriteLanded,
        c_gzipNotMade,
        c_gzipArchiveChanged,
    };

    bool IsFreeNumber(int fd)
    {
        return ::fcntl(fd, F_GETFD) < 0 && errno == EBADF;
    }

    std::string GunzipFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream whole;
        whole << in.rdbuf();
        return UtilsTest::Gunzip(whole.str());
    }

    // The source is a FIFO the child writes: once a write larger than a pipe holds has returned,
    // the gzip output has read from it, so its files are open and the copy under way. Then the
    // host looks at 0-2 and writes to its stdout.
    int GzipWithStreamsClosed()
    {
        UtilsTest::TempDir dir;
        if (dir.Path().empty())
            return c_gzipNoFolder;
        const std::string source = dir / "source", output = dir / "output.gz";
        if (::mkfifo(source.c_str(), 0600) != 0)
            return c_gzipNoFifo;
        // The host's end of the FIFO, opened while 0-2 are still open (read-write: no wait for a
        // reader); the output's end comes when the host closes it.
        const int writer = ::open(source.c_str(), O_RDWR | O_CLOEXEC);
        if (writer < 0)
            return c_gzipNoWriter;
        for (int fd = 0; fd < 3; ++fd)
            ::close(fd);
        if (!IsFreeNumber(0) || !IsFreeNumber(1) || !IsFreeNumber(2))
            return c_gzipNotClosed;
        bool made = false;
        std::thread gzip([&]() { made = Utils::CompressedFile(Utils::Utf8ToWstring(source), Utils::Utf8ToWstring(output)).MakeDest(false); });
        std::string bytes;
        for (int i = 0; bytes.size() < (1u << 20); ++i)
            bytes += std::to_string(i) + ' ';
        const bool written = ::write(writer, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
        const bool free = IsFreeNumber(0) && IsFreeNumber(1) && IsFreeNumber(2);
        static const char c_host[] = "the host's line\n";
        const bool landed = ::write(1, c_host, sizeof c_host - 1) > 0;
        ::close(writer);
        gzip.join();
        if (!free)
            return c_gzipStreamTaken;
        if (landed)
            return c_gzipHostWriteLanded;
        if (!written || !made)
            return c_gzipNotMade;
        return GunzipFile(output) == bytes ? c_gzipIntact : c_gzipArchiveChanged;
    }
}

TEST(OpensAboveStreamsDeathTest, AGzipOutputInAHostWithoutStandardStreamsTakesNoneOfTheirNumbers)
{
    EXPECT_EXIT(::_exit(GzipWithStreamsClosed()), ::testing::ExitedWithCode(c_gzipIntact), "");
}

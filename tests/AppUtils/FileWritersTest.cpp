// Every writer that writes a file over an existing one, made to fail part way: under a file-size
// limit (SIGXFSZ ignored, so a write past it fails with EFBIG) at the new file's first byte, at its
// middle and at its last byte, and on a full file system (a small tmpfs mounted in a mount
// namespace of the child's own). The old file stays byte for byte, nothing is left beside it (no
// temporary file), and the writer says it failed in its own way: false with errno, a raise, an
// error text or line carrying the system's reason.

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <system_error>

#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <QString>

#include "AppUtils/Base/AppConfig.h"
#include "AppUtils/ConfigTestHelpers.h"
#include "BvLogV2/Output/LogDecryptor.h"
#include "BvLogV2/Output/LogStreamTransform.h"
#include "ESS/ErrorsSubsystem.h"
#include "Platform/CloseOnExecFile.h"
#include "TestSupport/FreshProcess.h"
#include "Utils/ArgStringList.h"
#include "Utils/CompressedFile.h"
#include "Utils/FileUtils.h"
#include "Utils/StringHelpers.h"
#include "Utils/StringList.h"
#include "Utils/StringUtils.h"
#include "Utils/ZipMake.h"

namespace fs = boost::filesystem;

namespace
{
    // Bytes that do not compress much, so that the gzip and zip results are about as long.
    std::string Bytes(std::size_t size, unsigned seed)
    {
        std::string bytes(size, '\0');
        for (char& c : bytes)
        {
            seed = seed * 1103515245u + 12345u;
            c = static_cast<char>('!' + (seed >> 16) % 90);
        }
        return bytes;
    }

    const std::string c_old = Bytes(3042, 1);
    const std::string c_new = Bytes(6000, 2);

    std::string Why(int error) { return std::generic_category().message(error); }

    // How a writer ended: whether it said it failed, and what it said.
    struct Outcome
    {
        bool failed;
        std::string said;
    };

    Outcome ByErrno(bool ok)
    {
        const int error = errno;
        return {!ok, ok ? std::string() : Why(error)};
    }

    template<class E>
    Outcome ByRaise(const std::function<void()>& write)
    {
        try
        {
            write();
        }
        catch (const E& e)
        {
            return {true, Utils::WstringToUtf8(e.getTextMessage())};
        }
        return {false, std::string()};
    }

    struct Writer
    {
        const char* name;
        const char* target;                       // the file replaced, in the folder
        void (*prepare)(const fs::path& folder);  // its inputs
        Outcome (*write)(const fs::path& folder);
        bool saysWhy;                             // its failure carries the system's reason
    };

    void NoInput(const fs::path&) {}

    void SourceInput(const fs::path& folder) { AppUtilsTest::WriteFile(folder / "source.bin", c_new); }

    void ScrambledLog(const fs::path& folder)
    {
        BvLogV2::StreamTransform key;
        const Utils::ByteArray body = key.BlockProcess(c_new.data(), c_new.size());
        AppUtilsTest::WriteFile(folder / "x.log", std::string("LOGZ\x20\x10\xAB\x01", 8) +
                                                      std::string(reinterpret_cast<const char*>(body.GetData()), body.Size()));
    }

    const Writer c_writers[] = {
        {"WriteFileBytes", "target.bin", &NoInput,
         [](const fs::path& f) { return ByErrno(Platform::WriteFileBytes((f / "target.bin").string(), c_new.data(), c_new.size())); },
         true},
        {"StringToFile", "target.txt", &NoInput,
         [](const fs::path& f) { return ByErrno(Utils::StringToFile((f / "target.txt").string(), c_new)); }, true},
        {"FileSave", "target.bin", &NoInput,
         [](const fs::path& f) { return ByErrno(Utils::FileSave(f / "target.bin", c_new.data(), c_new.size(), true)); },
         true},
        {"StringListSaveToFile", "lines.txt", &NoInput,
         [](const fs::path& f) {
             Utils::StringList lines;
             for (std::size_t at = 0; at < c_new.size(); at += 60)
                 lines << QString::fromLatin1(c_new.substr(at, 60).c_str());
             return ByRaise<Utils::IStoragable::IoError>(
                 [&] { lines.SaveToFile(QString::fromStdString((f / "lines.txt").string()), "Windows-1251"); });
         },
         true},
        {"CopyFile", "copy.bin", &SourceInput,
         [](const fs::path& f) {
             std::wstring error;
             const bool ok = Utils::CopyFile(f / "source.bin", f / "copy.bin", true, &error);
             return Outcome{!ok, Utils::WstringToUtf8(error)};
         },
         true},
        {"CompressedFileMakeDest", "packed.gz", &SourceInput,
         [](const fs::path& f) {
             Utils::CompressedFile file(Utils::Utf8ToWstring((f / "source.bin").string()),
                                        Utils::Utf8ToWstring((f / "packed.gz").string()));
             return Outcome{!file.MakeDest(false), std::string()};
         },
         false},
        {"LogDecr", "x_dc.log", &ScrambledLog,
         [](const fs::path& f) {
             std::ostringstream out;
             std::streambuf* const was = std::cout.rdbuf(out.rdbuf());
             Utils::ArgStringList args;
             args.push_back((f / "x.log").string());
             const int status = BvLogV2::LogDecr(args);
             std::cout.rdbuf(was);
             return Outcome{status == BvLogV2::c_decryptFailed && out.str().rfind("Error: ", 0) == 0, out.str()};
         },
         true},
        {"DumpConfigToFile", "config.ini", &NoInput,
         [](const fs::path& f) {
             AppUtils::CfgExtensions registry;
             const AppUtils::AppConfig config(AppUtilsTest::NoFile(), registry);
             return ByErrno(config.DumpConfigToFile(f.filename().string() + "/config.ini"));  // below the executable
         },
         true},
        {"ZipMake", "archive.zip", &SourceInput,
         [](const fs::path& f) {
             return ByRaise<ESS::Exception>([&] { Utils::ZipMake(f / "archive.zip", {f / "source.bin"}, f, {}); });
         },
         false},
    };

    enum class Fault
    {
        SizeLimitAtFirstByte,
        SizeLimitAtMiddle,
        SizeLimitAtLastByte,
        FullFileSystem,
    };

    const char* const c_faultNames[] = {"SizeLimitAtFirstByte", "SizeLimitAtMiddle", "SizeLimitAtLastByte",
                                        "FullFileSystem"};

    std::set<std::string> Entries(const fs::path& folder)
    {
        std::set<std::string> names;
        for (fs::directory_iterator it(folder), end; it != end; ++it)
            names.insert(it->path().filename().string());
        return names;
    }

    std::string Joined(const std::set<std::string>& names)
    {
        std::string text;
        for (const std::string& name : names)
            text += name + " ";
        return text;
    }

    // A small tmpfs on the folder, in a mount namespace of this process's own; the system's
    // reason when that is refused.
    std::string MountSmallFileSystem(const fs::path& folder)
    {
        if (::unshare(CLONE_NEWNS) != 0)
            return "unshare: " + Why(errno);
        if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return "private mounts: " + Why(errno);
        if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") != 0)
            return "mount: " + Why(errno);
        return std::string();
    }

    // Fills the file system until it refuses another byte.
    bool Fill(const fs::path& file)
    {
        const std::string block(4096, 'f');
        FILE* out = std::fopen(file.c_str(), "wb");
        if (out == nullptr)
            return false;
        std::setvbuf(out, nullptr, _IONBF, 0);
        while (std::fwrite(block.data(), 1, block.size(), out) == block.size())
        {
        }
        while (std::fwrite("f", 1, 1, out) == 1)
        {
        }
        const bool full = errno == ENOSPC;
        std::fclose(out);
        return full;
    }

    // Whether this process may mount a tmpfs of its own: asked in a child that makes system calls
    // only; the reason when not.
    std::string MountRefusal()
    {
        int pipeEnds[2];
        if (::pipe(pipeEnds) != 0)
            return "pipe: " + Why(errno);
        const std::string folder = ::testing::TempDir();
        const pid_t child = ::fork();
        if (child == 0)
        {
            int error = 0;
            if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") != 0)
                error = errno;
            (void)!::write(pipeEnds[1], &error, sizeof error);
            ::_exit(0);
        }
        ::close(pipeEnds[1]);
        int error = child < 0 ? errno : EIO;
        if (child > 0)
        {
            while (::read(pipeEnds[0], &error, sizeof error) < 0 && errno == EINTR)
            {
            }
            while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR)
            {
            }
        }
        ::close(pipeEnds[0]);
        return error == 0 ? std::string() : Why(error);
    }

    struct Row
    {
        const Writer* writer;
        Fault fault;
    };

    void PrintTo(const Row& row, std::ostream* os) { *os << row.writer->name << " " << c_faultNames[int(row.fault)]; }

    std::vector<Row> Rows()
    {
        std::vector<Row> rows;
        for (const Writer& writer : c_writers)
            for (Fault fault : {Fault::SizeLimitAtFirstByte, Fault::SizeLimitAtMiddle, Fault::SizeLimitAtLastByte,
                                Fault::FullFileSystem})
                rows.push_back({&writer, fault});
        return rows;
    }

    class FileWritersDeathTest : public ::testing::TestWithParam<Row>
    {
    protected:
        // In a fresh process: the writer's result size without a fault, then the fault, then the
        // write over the old file, then the checks.
        static void Run(const Row& row, TestSupport::FreshChecks& check)
        {
            const Writer& w = *row.writer;
            UtilsTest::TempDir dir;
            AppUtilsTest::RecordExecutable(dir.Path());
            const fs::path probe = dir.Path() / "probe";
            const fs::path folder = dir.Path() / "work";
            fs::create_directory(probe);
            fs::create_directory(folder);
            w.prepare(probe);
            AppUtilsTest::WriteFile(probe / w.target, c_old);
            const Outcome clean = w.write(probe);
            check.Expect(!clean.failed, "writes without a fault: " + clean.said);
            const std::uintmax_t size = fs::file_size(probe / w.target);
            check.Expect(size > 2, "a result to cut");

            std::string reason = Why(EFBIG);
            if (row.fault == Fault::FullFileSystem)
            {
                const std::string refused = MountSmallFileSystem(folder);
                check.Expect(refused.empty(), "a tmpfs mounted: " + refused);
                reason = Why(ENOSPC);
            }
            w.prepare(folder);
            AppUtilsTest::WriteFile(folder / w.target, c_old);
            if (row.fault == Fault::FullFileSystem)
                check.Expect(Fill(folder / "filler"), "the file system filled");
            const std::set<std::string> before = Entries(folder);

            const rlim_t limits[] = {0, size / 2, size - 1};
            rlimit was{};
            ::getrlimit(RLIMIT_FSIZE, &was);
            if (row.fault != Fault::FullFileSystem)
            {
                std::signal(SIGXFSZ, SIG_IGN);
                const rlimit limit{limits[int(row.fault)], was.rlim_max};
                check.Expect(::setrlimit(RLIMIT_FSIZE, &limit) == 0, "the limit set");
            }
            const Outcome outcome = w.write(folder);
            ::setrlimit(RLIMIT_FSIZE, &was);
            std::cerr.clear();  // the death test's capture of it is a file, which the limit covered too

            check.Expect(outcome.failed, "the failure reported");
            if (w.saysWhy)
                check.Expect(outcome.said.find(reason) != std::string::npos, "'" + reason + "' in: " + outcome.said);
            check.Expect(Utils::ReadWholeFile(folder / w.target) == c_old, "the old file byte for byte");
            check.Equal(Joined(Entries(folder)), Joined(before), "nothing left beside it");
        }
    };
}

TEST_P(FileWritersDeathTest, KeepsTheOldFileWholeAndSaysItFailed)
{
    const Row row = GetParam();
    if (row.fault == Fault::FullFileSystem)
    {
        const std::string refused = MountRefusal();
        if (!refused.empty())
            GTEST_SKIP() << "the full file system column is left out: mounting a tmpfs is refused here (" << refused
                         << ")";
    }
    BV_EXPECT_IN_FRESH_PROCESS([&](TestSupport::FreshChecks& check) { Run(row, check); });
}

INSTANTIATE_TEST_SUITE_P(Writers, FileWritersDeathTest, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             return std::string(info.param.writer->name) + "_" + c_faultNames[int(info.param.fault)];
                         });

// Every writer that writes a file over an existing one, as one table of writers and cases.
// Made to fail part way: under a file-size limit (SIGXFSZ at its default action, which ends the
// process: each row runs in a child of its own, so a writer that lets the signal through fails its
// row, killed by it; one that holds it off fails with EFBIG) at the new file's first byte, at its
// middle and at its last byte, on a full file system (a small tmpfs mounted in a mount namespace
// of the child's own), with every sync failing (EIO: this program's own fsync and fdatasync, which
// the writers and the libraries under them call), and over a read-only file (the writer without
// its privileges over files, as its owner): the old
// file stays byte for byte, nothing is left beside it (no temporary file), and the writer says it
// failed in its own way: false with errno, a raise, an error text or line carrying the system's
// reason. Where an in-place write would have been allowed, the new file is whole, as the same
// writer makes it elsewhere, and keeps what a replaced file keeps: another user's file its owner,
// group and mode (with the privilege to give them; without it, the writer's own user), a file in
// a sticky folder of another user its inode (written in place), a 250-byte name, a dangling link
// its link (the link's target made; an archive's files replace the link instead), and a hard-linked
// file the new bytes under its name while the other name keeps the old ones.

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

#include <grp.h>
#include <linux/capability.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <QString>

#include "AppUtils/Base/AppConfig.h"
#include "AppUtils/ConfigTestHelpers.h"
#include "AppUtils/LogAbnormalExit.h"
#include "BvLogV2/Output/LogDecryptor.h"
#include "BvLogV2/Output/LogStreamTransform.h"
#include "ESS/ErrorsSubsystem.h"
#include "Platform/CloseOnExecFile.h"
#include "TestSupport/FreshProcess.h"
#include "Utils/ArgStringList.h"
#include "Utils/CompressedFile.h"
#include "Utils/FileUtils.h"
#include "Utils/MapCryptoStorage.h"
#include "Utils/StringHelpers.h"
#include "Utils/StringList.h"
#include "Utils/StringUtils.h"
#include "Utils/Unzip.h"
#include "Utils/ZipMake.h"

namespace fs = boost::filesystem;

namespace
{
    // While set, every sync of this program fails with EIO.
    volatile bool g_failSyncs = false;
}

// Ahead of the C library's for every caller in the program, the libraries it loads included (Qt's
// own syncs resolve to the program's definitions first).
extern "C" int fsync(int fd)
{
    if (g_failSyncs)
    {
        errno = EIO;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

extern "C" int fdatasync(int fd)
{
    if (g_failSyncs)
    {
        errno = EIO;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_fdatasync, fd));
}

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
        const char* target;  // the file replaced, in the folder (the long name ends with it)
        void (*prepare)(const fs::path& folder, const std::string& target);  // its inputs
        Outcome (*write)(const fs::path& folder, const std::string& target);
        bool saysWhy;      // its failure carries the system's reason
        bool followsLinks; // a link at the target is followed (else replaced)
        bool timed;        // the file starts with a time (after any byte-order mark), up to ": "
    };

    void NoInput(const fs::path&, const std::string&) {}

    void SourceInput(const fs::path& folder, const std::string&) { AppUtilsTest::WriteFile(folder / "source.bin", c_new); }

    // The log LogDecr reads for the target "<stem>_dc.log": "<stem>.log".
    std::string ScrambledName(const std::string& target) { return target.substr(0, target.size() - 7) + ".log"; }

    void ScrambledLog(const fs::path& folder, const std::string& target)
    {
        BvLogV2::StreamTransform key;
        const Utils::ByteArray body = key.BlockProcess(c_new.data(), c_new.size());
        AppUtilsTest::WriteFile(folder / ScrambledName(target),
                                std::string("LOGZ\x20\x10\xAB\x01", 8) +
                                    std::string(reinterpret_cast<const char*>(body.GetData()), body.Size()));
    }

    // An archive holding the new bytes under the target's name.
    void ArchiveInput(const fs::path& folder, const std::string& target)
    {
        SourceInput(folder, target);
        Utils::ZipMake(folder / "in.zip", {folder / "source.bin"}, folder,
                       {{folder / "source.bin", Utils::Utf8ToWstring(target)}});
    }

    const Writer c_writers[] = {
        {"WriteFileBytes", "target.bin", &NoInput,
         [](const fs::path& f, const std::string& t) {
             return ByErrno(Platform::WriteFileBytes((f / t).string(), c_new.data(), c_new.size()));
         },
         true, true, false},
        {"StringToFile", "target.txt", &NoInput,
         [](const fs::path& f, const std::string& t) { return ByErrno(Utils::StringToFile((f / t).string(), c_new)); },
         true, true, false},
        {"FileSave", "target.bin", &NoInput,
         [](const fs::path& f, const std::string& t) {
             return ByErrno(Utils::FileSave(f / t, c_new.data(), c_new.size(), true));
         },
         true, true, false},
        {"StringListSaveToFile", "lines.txt", &NoInput,
         [](const fs::path& f, const std::string& t) {
             Utils::StringList lines;
             for (std::size_t at = 0; at < c_new.size(); at += 60)
                 lines << QString::fromLatin1(c_new.substr(at, 60).c_str());
             return ByRaise<Utils::IStoragable::IoError>(
                 [&] { lines.SaveToFile(QString::fromStdString((f / t).string()), "Windows-1251"); });
         },
         true, true, false},
        {"CopyFile", "copy.bin", &SourceInput,
         [](const fs::path& f, const std::string& t) {
             std::wstring error;
             const bool ok = Utils::CopyFile(f / "source.bin", f / t, true, &error);
             return Outcome{!ok, Utils::WstringToUtf8(error)};
         },
         true, true, false},
        {"CompressedFileMakeDest", "packed.gz", &SourceInput,
         [](const fs::path& f, const std::string& t) {
             Utils::CompressedFile file(Utils::Utf8ToWstring((f / "source.bin").string()),
                                        Utils::Utf8ToWstring((f / t).string()));
             return Outcome{!file.MakeDest(false), std::string()};
         },
         false, true, false},
        {"LogDecr", "x_dc.log", &ScrambledLog,
         [](const fs::path& f, const std::string& t) {
             std::ostringstream out;
             std::streambuf* const was = std::cout.rdbuf(out.rdbuf());
             Utils::ArgStringList args;
             args.push_back((f / ScrambledName(t)).string());
             const int status = BvLogV2::LogDecr(args);
             std::cout.rdbuf(was);
             const bool errorLine = status == BvLogV2::c_decryptFailed && out.str().rfind("Error: ", 0) == 0;
             return Outcome{status != 0, errorLine || status == 0 ? out.str() : "status " + std::to_string(status)};
         },
         true, true, false},
        {"DumpConfigToFile", "config.ini", &NoInput,
         [](const fs::path& f, const std::string& t) {
             AppUtils::CfgExtensions registry;
             const AppUtils::AppConfig config(AppUtilsTest::NoFile(), registry);
             return ByErrno(config.DumpConfigToFile(f.filename().string() + "/" + t));  // below the executable
         },
         true, true, false},
        {"ZipMake", "archive.zip", &SourceInput,
         [](const fs::path& f, const std::string& t) {
             return ByRaise<ESS::Exception>([&] { Utils::ZipMake(f / t, {f / "source.bin"}, f, {}); });
         },
         false, true, false},
        {"MapCryptoStorageSave", "storage.txt", &NoInput,
         [](const fs::path& f, const std::string& t) {
             return ByRaise<Utils::IStoragable::IoError>([&] {
                 Utils::MapCryptoStorage storage(f / t, false);  // the old bytes are kept as lines it cannot read
                 storage.SetField("name", "value");
                 storage.Save();
             });
         },
         false, true, false},
        {"UnzipOverwrite", "entry.bin", &ArchiveInput,
         [](const fs::path& f, const std::string&) {
             return ByRaise<Utils::Unzip::UnzipErr>([&] {
                 Utils::Unzip::DoUnzip(QString::fromStdString((f / "in.zip").string()),
                                       QString::fromStdString(f.string()), true, "UTF-8", nullptr);
             });
         },
         false, false, false},
        {"AbnormalExitReport", "module_last_abnormal_exit.txt", &NoInput,
         [](const fs::path& f, const std::string& t) {
             return ByErrno(AppUtils::LogAbnormalExit::WriteReport(f / t, Utils::Utf8ToWstring(c_new)));
         },
         true, true, true},
    };

    enum class Fault
    {
        SizeLimitAtFirstByte,
        SizeLimitAtMiddle,
        SizeLimitAtLastByte,
        FullFileSystem,
        FailedSync,
        ReadOnlyTarget,
        // Where an in-place write is allowed:
        OtherUsersTarget,
        OwnerNotGiven,
        StickyFolder,
        LongName,
        DanglingLink,
        HardLinkedTarget,
    };

    const Fault c_faults[] = {Fault::SizeLimitAtFirstByte, Fault::SizeLimitAtMiddle, Fault::SizeLimitAtLastByte,
                              Fault::FullFileSystem,       Fault::FailedSync,        Fault::ReadOnlyTarget,
                              Fault::OtherUsersTarget,     Fault::OwnerNotGiven,     Fault::StickyFolder,
                              Fault::LongName,             Fault::DanglingLink,      Fault::HardLinkedTarget};

    const char* const c_faultNames[] = {"SizeLimitAtFirstByte", "SizeLimitAtMiddle", "SizeLimitAtLastByte",
                                        "FullFileSystem",       "FailedSync",        "ReadOnlyTarget",
                                        "OtherUsersTarget",     "OwnerNotGiven",     "StickyFolder",
                                        "LongName",             "DanglingLink",      "HardLinkedTarget"};

    bool KeepsTheOldFile(Fault fault) { return fault <= Fault::ReadOnlyTarget; }

    // Cases that give the file to another user (root's privilege).
    bool NeedsRoot(Fault fault) { return fault >= Fault::OtherUsersTarget && fault <= Fault::StickyFolder; }

    const char* const c_linked = "linked.bin";  // where the dangling link leads

    uid_t NobodyUser()
    {
        const passwd* user = ::getpwnam("nobody");
        return user != nullptr ? user->pw_uid : 65534;
    }

    gid_t NobodyGroup()
    {
        const group* found = ::getgrnam("nogroup");
        return found != nullptr ? found->gr_gid : 65534;
    }

    // The calling thread's privileges taken off (as an ordinary user would lack them); false when
    // the system refused.
    bool DropPrivileges(std::initializer_list<int> capabilities)
    {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        if (::syscall(SYS_capget, &header, data) != 0)
            return false;
        for (const int capability : capabilities)
            data[capability / 32].effective &= ~(1u << (capability % 32));
        return ::syscall(SYS_capset, &header, data) == 0;
    }

    // Every privilege the thread may have back in force.
    void RestorePrivileges()
    {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        if (::syscall(SYS_capget, &header, data) != 0)
            return;
        for (__user_cap_data_struct& half : data)
            half.effective = half.permitted;
        ::syscall(SYS_capset, &header, data);
    }

    struct stat Lstat(const fs::path& path)
    {
        struct stat st{};
        ::lstat(path.c_str(), &st);
        return st;
    }

    // A timed file's bytes without its time.
    std::string Untimed(const Writer& w, const std::string& bytes)
    {
        if (!w.timed)
            return bytes;
        const std::string bom = "\xEF\xBB\xBF";
        const std::size_t end = bytes.find(": ");
        return end == std::string::npos ? bytes : (bytes.rfind(bom, 0) == 0 ? bom : "") + bytes.substr(end);
    }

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
            for (const Fault fault : c_faults)
                rows.push_back({&writer, fault});
        return rows;
    }

    class FileWritersDeathTest : public ::testing::TestWithParam<Row>
    {
    protected:
        // In a fresh process: the writer's result without a fault (its size, its bytes), then the
        // case made, then the write over the old file, then the checks.
        static void Run(const Row& row, TestSupport::FreshChecks& check)
        {
            const Writer& w = *row.writer;
            UtilsTest::TempDir dir;
            AppUtilsTest::RecordExecutable(dir.Path());
            const fs::path probe = dir.Path() / "probe";
            const fs::path folder = dir.Path() / "work";
            fs::create_directory(probe);
            fs::create_directory(folder);
            w.prepare(probe, w.target);
            if (row.fault != Fault::DanglingLink)  // as the case has it: an old file, or none
                AppUtilsTest::WriteFile(probe / w.target, c_old);
            const Outcome clean = w.write(probe, w.target);
            check.Expect(!clean.failed, "writes without a fault: " + clean.said);
            const std::string result = Utils::ReadWholeFile(probe / w.target);
            check.Expect(result.size() > 2, "a result to cut");

            if (row.fault == Fault::FullFileSystem)
            {
                const std::string refused = MountSmallFileSystem(folder);
                check.Expect(refused.empty(), "a tmpfs mounted: " + refused);
            }
            const std::string target =
                row.fault == Fault::LongName ? std::string(250 - std::strlen(w.target), 'n') + w.target : w.target;
            w.prepare(folder, target);
            Make(row.fault, folder, target, check);
            const std::set<std::string> before = Entries(folder);
            const ino_t inode = Lstat(folder / target).st_ino;

            const Outcome outcome = WriteUnder(row.fault, w, folder, target, result.size(), check);

            if (KeepsTheOldFile(row.fault))
                CheckOldKept(row.fault, w, outcome, folder / target, check);
            else
                CheckNewWhole(row.fault, w, outcome, Untimed(w, result), folder, target, inode, check);
            std::set<std::string> expected = before;
            if (row.fault == Fault::DanglingLink && w.followsLinks)
                expected.insert(c_linked);
            check.Equal(Joined(Entries(folder)), Joined(expected), "nothing else beside it");
        }

        // The old file at the target, and what the case wants around it.
        static void Make(Fault fault, const fs::path& folder, const std::string& target, TestSupport::FreshChecks& check)
        {
            const fs::path file = folder / target;
            AppUtilsTest::WriteFile(file, c_old);
            if (fault == Fault::FullFileSystem)
                check.Expect(Fill(folder / "filler"), "the file system filled");
            if (fault == Fault::ReadOnlyTarget)
                check.Expect(::chmod(file.c_str(), 0444) == 0, "made read-only");
            if (fault == Fault::OtherUsersTarget || fault == Fault::OwnerNotGiven || fault == Fault::StickyFolder)
            {
                check.Expect(::chown(file.c_str(), NobodyUser(), NobodyGroup()) == 0, "given to nobody");
                check.Expect(::chmod(file.c_str(), fault == Fault::OtherUsersTarget ? 0640 : 0666) == 0, "its mode");
            }
            if (fault == Fault::StickyFolder)
            {
                check.Expect(::chown(folder.c_str(), NobodyUser(), NobodyGroup()) == 0, "the folder given to nobody");
                check.Expect(::chmod(folder.c_str(), 01777) == 0, "the folder sticky");
            }
            if (fault == Fault::DanglingLink)
            {
                fs::remove(file);
                check.Expect(::symlink(c_linked, file.c_str()) == 0, "the link made");
            }
            if (fault == Fault::HardLinkedTarget)
                check.Expect(::link(file.c_str(), (folder / "twin").c_str()) == 0, "the second name made");
        }

        static Outcome WriteUnder(Fault fault, const Writer& w, const fs::path& folder, const std::string& target,
                                  std::size_t size, TestSupport::FreshChecks& check)
        {
            const rlim_t limits[] = {0, size / 2, size - 1};
            rlimit was{};
            ::getrlimit(RLIMIT_FSIZE, &was);
            if (fault <= Fault::SizeLimitAtLastByte)
            {
                std::signal(SIGXFSZ, SIG_DFL);  // what a host gets unless it changes it
                const rlimit limit{limits[int(fault)], was.rlim_max};
                check.Expect(::setrlimit(RLIMIT_FSIZE, &limit) == 0, "the limit set");
            }
            // An ordinary user: no privilege over files, or none to give them away; the writer
            // runs on this thread.
            if (fault == Fault::ReadOnlyTarget || fault == Fault::StickyFolder)
                check.Expect(DropPrivileges({CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER, CAP_CHOWN}),
                             "privileges dropped");
            if (fault == Fault::OwnerNotGiven)
                check.Expect(DropPrivileges({CAP_CHOWN}), "privilege dropped");
            g_failSyncs = fault == Fault::FailedSync;
            const Outcome outcome = w.write(folder, target);
            g_failSyncs = false;
            RestorePrivileges();
            ::setrlimit(RLIMIT_FSIZE, &was);
            std::cerr.clear();  // the death test's capture of it is a file, which the limit covered too
            return outcome;
        }

        static void CheckOldKept(Fault fault, const Writer& w, const Outcome& outcome, const fs::path& file,
                                 TestSupport::FreshChecks& check)
        {
            const int errors[] = {EFBIG, EFBIG, EFBIG, ENOSPC, EIO, EACCES};
            const std::string reason = Why(errors[int(fault)]);
            check.Expect(outcome.failed, "the failure reported");
            if (w.saysWhy)
                check.Expect(outcome.said.find(reason) != std::string::npos, "'" + reason + "' in: " + outcome.said);
            check.Expect(Utils::ReadWholeFile(file) == c_old, "the old file byte for byte");
            if (fault == Fault::ReadOnlyTarget)
                check.Equal(Lstat(file).st_mode & 07777, 0444u, "still read-only");
        }

        static void CheckNewWhole(Fault fault, const Writer& w, const Outcome& outcome, const std::string& result,
                                  const fs::path& folder, const std::string& target, ino_t inode,
                                  TestSupport::FreshChecks& check)
        {
            check.Expect(!outcome.failed, "written: " + outcome.said);
            const bool throughLink = fault == Fault::DanglingLink && w.followsLinks;
            const fs::path written = throughLink ? folder / c_linked : folder / target;
            check.Expect(Untimed(w, Utils::ReadWholeFile(written)) == result, "the new file whole");
            const struct stat st = Lstat(written);
            if (fault == Fault::OtherUsersTarget)
            {
                check.Equal(st.st_uid, NobodyUser(), "the owner kept");
                check.Equal(st.st_gid, NobodyGroup(), "the group kept");
                check.Equal(st.st_mode & 07777, 0640u, "the mode kept");
            }
            if (fault == Fault::OwnerNotGiven)
            {
                check.Equal(st.st_uid, ::geteuid(), "an owner the writer cannot give is the writer");
                check.Equal(st.st_mode & 07777, 0666u, "the mode kept");
            }
            if (fault == Fault::StickyFolder)
            {
                check.Equal(st.st_ino, inode, "written in place");
                check.Equal(st.st_uid, NobodyUser(), "the owner kept");
            }
            if (fault == Fault::DanglingLink)
                check.Equal(S_ISLNK(Lstat(folder / target).st_mode), w.followsLinks,
                            w.followsLinks ? "the link kept" : "the link replaced");
            if (fault == Fault::HardLinkedTarget)
            {
                check.Expect(Utils::ReadWholeFile(folder / "twin") == c_old, "the other name keeps the old bytes");
                check.Expect(st.st_ino != Lstat(folder / "twin").st_ino, "no longer one inode");
            }
        }
    };
}

TEST_P(FileWritersDeathTest, KeepsTheOldFileOrWritesTheNewOneWhole)
{
    const Row row = GetParam();
    if (row.fault == Fault::FullFileSystem)
    {
        const std::string refused = MountRefusal();
        if (!refused.empty())
            GTEST_SKIP() << "the full file system column is left out: mounting a tmpfs is refused here (" << refused
                         << ")";
    }
    if (NeedsRoot(row.fault) && ::geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    BV_EXPECT_IN_FRESH_PROCESS([&](TestSupport::FreshChecks& check) { Run(row, check); });
}

INSTANTIATE_TEST_SUITE_P(Writers, FileWritersDeathTest, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             return std::string(info.param.writer->name) + "_" + c_faultNames[int(info.param.fault)];
                         });

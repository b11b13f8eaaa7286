// Where a replace writes, against open() itself: each case is made twice, alike. A child, the
// writer, opens the path in one as a writer does (O_WRONLY | O_CREAT | O_TRUNC) and writes the new
// bytes, and replaces the file in the other by FileReplace; the writer is root, then the
// account-less user 65534. Whatever the machine's protections (fs.protected_symlinks,
// fs.protected_regular, fs.protected_fifos: none is changed here), the replace must end as the
// open did: refused with the same errno, or with the same bytes at every place either could have
// written (every entry of the case's folders with its type, mode and owner, the link's own text,
// the pipe that is the child's stdout, the FIFO, the deleted file still open). One difference is
// the replace's own: a hard-linked name gets a new inode, so its other name keeps the old bytes
// where open() wrote the one inode both names share. The child is forked from this test (one for
// each writer, running every row), so the suite runs in a process of its own (tests/CMakeLists.txt).
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Platform/CloseOnExecFile.h"
#include "Platform/DescriptorIo.h"
#include "Platform/FileReplace.h"
#include "TestSupport/ProcessCap.h"
#include "TestSupport/UserFolder.h"

namespace ReplaceOracle
{
    const std::string c_old = "the old bytes\n";
    const std::string c_new = "the new bytes, longer than the old ones\n";
    const unsigned c_nobody = 65534;

    // Who writes, and another user (the owner of a link planted for the writer).
    struct Users
    {
        unsigned writer;
        unsigned other;
    };

    // One case's folder: "share" (sticky, world-writable, root's), "own" (the writer's, 0700),
    // "locked" (root's, 0555), and what the row puts there.
    struct Scene
    {
        std::string root;
        std::string path;     // what the writer is given
        int held = -1;        // a deleted file's descriptor, kept by the test
        int reader = -1;      // the read end of the writer's stdout or of the FIFO
        int stdoutEnd = -1;   // the writer's stdout, when it is a pipe
        std::string error;    // what could not be made

        ~Scene()
        {
            for (int fd : {held, reader, stdoutEnd})
                if (fd >= 0)
                    ::close(fd);
        }

        std::string At(const char* name) const { return root + "/" + name; }

        void Check(bool made, const std::string& what)
        {
            if (!made && error.empty())
                error = what + ": " + std::strerror(errno);
        }

        void File(const char* name, unsigned mode, unsigned owner)
        {
            Check(Platform::WriteFileBytes(At(name), c_old.data(), c_old.size()), std::string("write ") + name);
            Check(::chmod(At(name).c_str(), mode) == 0 && ::chown(At(name).c_str(), owner, owner) == 0,
                  std::string("mode and owner of ") + name);
        }

        void Link(const char* name, const char* target, unsigned owner)
        {
            Check(::symlink(target, At(name).c_str()) == 0 && ::lchown(At(name).c_str(), owner, owner) == 0,
                  std::string("link ") + name);
        }
    };

    // What the oracle's open is expected to do, where that does not hang on a kernel setting.
    enum class OracleSays
    {
        Writes,
        RefusesUnlessRoot,  // the file's own mode: root's privilege writes it
        KernelDecides,      // a protection of the kernel may refuse (EACCES)
    };

    struct Row
    {
        const char* name;
        void (*make)(Scene& scene, const Users& users);
        OracleSays oracle;
        bool twinKeepsOld;  // the hard-linked name's other name: the replace's own difference
    };

    const Row c_rows[] = {
        {"OthersLinkInAStickyFolderToAFile",
         [](Scene& s, const Users& u) {
             s.File("own/target", 0644, u.writer);
             s.Link("share/link", "../own/target", u.other);
             s.path = s.At("share/link");
         },
         OracleSays::KernelDecides, false},
        {"OthersDanglingLinkInAStickyFolder",
         [](Scene& s, const Users& u) {
             s.Link("share/link", "../own/made", u.other);
             s.path = s.At("share/link");
         },
         OracleSays::KernelDecides, false},
        {"WritersOwnLinkInAStickyFolder",
         [](Scene& s, const Users& u) {
             s.File("own/target", 0644, u.writer);
             s.Link("share/link", "../own/target", u.writer);
             s.path = s.At("share/link");
         },
         OracleSays::Writes, false},
        {"LinkToStdoutThatIsAPipe",
         [](Scene& s, const Users& u) {
             s.Link("own/out", "/dev/stdout", u.writer);
             int ends[2];
             s.Check(::pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0, "pipe");
             s.reader = ends[0];
             s.stdoutEnd = ends[1];
             // The writer's own pipe, as one its shell made: reopening it asks the pipe's owner.
             s.Check(::fchown(s.stdoutEnd, u.writer, u.writer) == 0, "pipe given to the writer");
             s.path = s.At("own/out");
         },
         OracleSays::Writes, false},
        {"DeletedFileThroughProcSelfFd",
         [](Scene& s, const Users& u) {
             s.File("own/gone", 0644, u.writer);
             s.held = Platform::OpenCloseOnExec(s.At("own/gone"), O_RDWR);
             s.Check(s.held >= 0 && ::unlink(s.At("own/gone").c_str()) == 0, "open and delete own/gone");
             s.path = "/proc/self/fd/" + std::to_string(s.held);
         },
         OracleSays::Writes, false},
        {"WritableFileInAFolderTheWriterCannotWrite",
         [](Scene& s, const Users&) {
             s.File("locked/file", 0666, 0);
             s.path = s.At("locked/file");
         },
         OracleSays::Writes, false},
        {"HardLinkedTarget",
         [](Scene& s, const Users& u) {
             s.File("own/file", 0640, u.writer);
             s.Check(::link(s.At("own/file").c_str(), s.At("own/twin").c_str()) == 0, "link own/twin");
             s.path = s.At("own/file");
         },
         OracleSays::Writes, true},
        {"FifoWithAReader",
         [](Scene& s, const Users& u) {
             s.Check(::mkfifo(s.At("own/fifo").c_str(), 0600) == 0 && ::chown(s.At("own/fifo").c_str(), u.writer, u.writer) == 0,
                     "FIFO own/fifo");
             // A reader first, so that neither side's open waits for one.
             s.reader = Platform::OpenCloseOnExec(s.At("own/fifo"), O_RDONLY | O_NONBLOCK);
             s.Check(s.reader >= 0, "open own/fifo to read");
             s.path = s.At("own/fifo");
         },
         OracleSays::Writes, false},
        {"ReadOnlyFile",
         [](Scene& s, const Users& u) {
             s.File("own/file", 0444, u.writer);
             s.path = s.At("own/file");
         },
         OracleSays::RefusesUnlessRoot, false},
        {"NewFile", [](Scene& s, const Users&) { s.path = s.At("own/new"); }, OracleSays::Writes, false},
    };

    bool MakeScene(const std::string& root, const Row& row, const Users& users, Scene& scene)
    {
        scene.root = root;
        const auto folder = [&scene](const std::string& path, unsigned mode, unsigned owner) {
            scene.Check(::mkdir(path.c_str(), 0700) == 0 && ::chown(path.c_str(), owner, owner) == 0 &&
                            ::chmod(path.c_str(), mode) == 0,
                        "folder " + path);
        };
        folder(root, 0755, 0);
        folder(scene.At("share"), 01777, 0);
        folder(scene.At("own"), 0700, users.writer);
        folder(scene.At("locked"), 0555, 0);
        if (scene.error.empty())
            row.make(scene, users);
        return scene.error.empty();
    }

    int OpenAndWrite(const std::string& path)
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0)
            return errno;
        const bool written = Platform::WriteEvery(fd, c_new.data(), c_new.size());
        const int error = errno;
        return ::close(fd) == 0 && written ? 0 : written ? errno : error;
    }

    int Replace(const std::string& path)
    {
        Platform::FileReplace file(path);
        return file.Open() && file.Write(c_new.data(), c_new.size()) && file.Commit() ? 0 : errno;
    }

    std::string Drained(int fd)
    {
        std::string bytes;
        char buffer[4096];
        ssize_t n = 0;
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
            bytes.append(buffer, static_cast<std::size_t>(n));
        return bytes;
    }

    // Every place either writer could have written, as the test (root) finds it.
    std::map<std::string, std::string> Observe(const Scene& scene)
    {
        std::map<std::string, std::string> places;
        std::error_code ec;
        for (std::filesystem::recursive_directory_iterator i(scene.root, ec), end; !ec && i != end; i.increment(ec))
        {
            const std::string name = i->path().lexically_relative(scene.root).string();
            struct stat st{};
            if (::lstat(i->path().c_str(), &st) != 0)
            {
                places[name] = "unreadable";
                continue;
            }
            char mode[16];
            std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
            std::string text = std::string(S_ISREG(st.st_mode) ? "file " : S_ISLNK(st.st_mode) ? "link " : S_ISDIR(st.st_mode) ? "folder " : "other ") +
                               mode + " " + std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid);
            if (S_ISREG(st.st_mode))
                text += " = " + Platform::ReadFileBytes(i->path().string()).value_or("<unreadable>");
            if (S_ISLNK(st.st_mode))
                text += " -> " + std::filesystem::read_symlink(i->path(), ec).string();
            places[name] = text;
        }
        if (ec)
            places["<listing>"] = ec.message();
        if (scene.reader >= 0)
            places["<pipe or FIFO read>"] = Drained(scene.reader);
        if (scene.held >= 0)
        {
            std::string bytes;
            const bool read = ::lseek(scene.held, 0, SEEK_SET) == 0 && Platform::ReadUpTo(scene.held, 4096, bytes);
            places["<the deleted file>"] = read ? bytes : "<unreadable>";
        }
        return places;
    }

    std::string Said(int status)
    {
        return status == 0 ? "written" : status >= TestSupport::c_childCrashed ? "no child result " + std::to_string(status)
                                                                                : std::string("refused: ") + std::strerror(status);
    }

    std::string Listed(const std::map<std::string, std::string>& places)
    {
        std::string text;
        for (const auto& place : places)
            text += "  " + place.first + ": " + place.second + "\n";
        return text;
    }

    std::string KernelSetting(const char* name)
    {
        return Platform::ReadFileBytes(std::string("/proc/sys/fs/") + name).value_or("?\n");
    }

    // The scene's pipe as this process's stdout, where it has one; false when that failed.
    bool StdoutOf(const Scene& scene)
    {
        return scene.stdoutEnd < 0 || ::dup2(scene.stdoutEnd, STDOUT_FILENO) == STDOUT_FILENO;
    }

    // One child, the writer, runs every row: the oracle's open in its scene, then the replace in
    // the other. Each one's end, in the rows' order: 0 written, else the errno of the step that
    // failed (c_noChild, c_childCrashed: no answer from the child).
    std::vector<int> WriteAll(unsigned user, const std::deque<Scene>& byOpen, const std::deque<Scene>& byReplace)
    {
        std::vector<int> results(byOpen.size() * 2, TestSupport::c_noChild);
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return results;
        std::fflush(nullptr);
        const pid_t child = ::fork();
        if (child == 0)
        {
            ::close(ends[0]);
            if (user != 0 && !TestSupport::BecomeCapUser(user))  // /proc/self stays the child's
                ::_exit(TestSupport::c_noChild);
            ::umask(022);
            for (std::size_t i = 0; i < byOpen.size(); ++i)
            {
                const int ended[2] = {StdoutOf(byOpen[i]) ? OpenAndWrite(byOpen[i].path) : TestSupport::c_noChild,
                                      StdoutOf(byReplace[i]) ? Replace(byReplace[i].path) : TestSupport::c_noChild};
                if (!Platform::WriteEvery(ends[1], ended, sizeof ended))
                    ::_exit(TestSupport::c_noChild);
            }
            ::_exit(0);
        }
        ::close(ends[1]);
        std::string told;
        Platform::ReadUpTo(ends[0], results.size() * sizeof(int), told);
        ::close(ends[0]);
        int status = 0;
        if (child > 0)
            ::waitpid(child, &status, 0);
        const bool ended = child > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        for (std::size_t i = 0; i < results.size() && (i + 1) * sizeof(int) <= told.size(); ++i)
            std::memcpy(&results[i], told.data() + i * sizeof(int), sizeof(int));
        if (!ended)
            results.assign(results.size(), TestSupport::c_childCrashed);
        return results;
    }

    void RunTable()
    {
        std::cout << "fs.protected_symlinks " << KernelSetting("protected_symlinks") << "fs.protected_regular "
                  << KernelSetting("protected_regular") << "fs.protected_fifos " << KernelSetting("protected_fifos");
        TestSupport::UserFolder base(c_nobody);
        ASSERT_TRUE(base.Ready()) << base.Error();
        for (const Users users : {Users{0, c_nobody}, Users{c_nobody, TestSupport::OwnCapUser(::getpid())}})
        {
            std::deque<Scene> byOpen;
            std::deque<Scene> byReplace;
            for (const Row& row : c_rows)
            {
                const std::string folder = base.Path() + "/" + std::to_string(users.writer) + "-" + std::to_string(byOpen.size());
                ASSERT_TRUE(MakeScene(folder + "-open", row, users, byOpen.emplace_back())) << row.name << ": " << byOpen.back().error;
                ASSERT_TRUE(MakeScene(folder + "-replace", row, users, byReplace.emplace_back())) << row.name << ": " << byReplace.back().error;
            }
            const std::vector<int> results = WriteAll(users.writer, byOpen, byReplace);
            for (std::size_t i = 0; i < byOpen.size(); ++i)
            {
                const Row& row = c_rows[i];
                const std::string where = "as " + std::to_string(users.writer) + ": " + row.name;
                SCOPED_TRACE(where);
                const int opened = results[2 * i];
                const int replaced = results[2 * i + 1];
                std::cout << where << ": open " << Said(opened) << ", replace " << Said(replaced) << "\n";

                // The oracle's own outcome, where no kernel setting decides it.
                const bool refuses = row.oracle == OracleSays::RefusesUnlessRoot && users.writer != 0;
                if (row.oracle == OracleSays::KernelDecides)
                    EXPECT_TRUE(opened == 0 || opened == EACCES) << Said(opened);
                else
                    EXPECT_EQ(opened, refuses ? EACCES : 0) << Said(opened);

                EXPECT_EQ(Said(replaced), Said(opened));
                std::map<std::string, std::string> expected = Observe(byOpen[i]);
                if (row.twinKeepsOld && opened == 0)
                {
                    std::string& twin = expected["own/twin"];
                    twin = twin.substr(0, twin.find(" = ")) + " = " + c_old;
                }
                EXPECT_EQ(Listed(Observe(byReplace[i])), Listed(expected));
            }
        }
    }
}

TEST(FileReplaceOracleTest, WritesWhereOpenWritesAndOnlyThere)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the cases give files to other users and run as them: root's privilege";
    ReplaceOracle::RunTable();
}

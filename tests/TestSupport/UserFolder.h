#pragma once
// A fresh folder that the user of a capped case (ProcessCap.h: uid and gid alike, no supplementary
// groups) may use, for tests that run something as that user. The test's temporary folder may lie
// below folders only their owner may enter (a checkout in root's home holds TMPDIR), so this one
// is made below the first of TMPDIR, /tmp, /var/tmp and /dev/shm that the user may enter, as a
// child switched to that user finds, and that is not mounted noexec (the user runs programs from
// it). It is the test's, mode 0755: the user reads and runs what
// Place puts into it (PlaceForAll: a hard link to a file all may read and run, which costs nothing
// and needs none of the file's own folders open, else a copy of mode 0755) and writes only in
// what Give hands over. Removed with everything in it. Not ready when no base serves (Error()
// names each with why: missing, not to be entered, noexec) or a file cannot be placed: a test
// fails at once naming it. Header only; one
// test's thread.
//
// SanitizerOptions() gives the sanitizers' option variables with every file they name
// (suppressions=...) copied in, for the environment of a program the user runs.

#include <stdlib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TestSupport/ProcessCap.h"

namespace TestSupport
{
    // The file at 'target' for every user: a hard link where the file's mode lets all read and run
    // it and a link can be made, else a copy with mode 0755. Empty, or the reason it failed.
    inline std::string PlaceForAll(const std::string& file, const std::string& target)
    {
        struct stat info{};
        if (::stat(file.c_str(), &info) != 0)
            return "cannot place " + file + ": " + std::strerror(errno);
        constexpr mode_t c_forAll = S_IROTH | S_IXOTH;
        if ((info.st_mode & c_forAll) == c_forAll && ::link(file.c_str(), target.c_str()) == 0)
            return "";
        std::error_code ec;
        if (!std::filesystem::copy_file(file, target, ec) || ::chmod(target.c_str(), 0755) != 0)
            return "cannot place " + file + " at " + target + ": " + (ec ? ec.message() : std::strerror(errno));
        return "";
    }

    class UserFolder
    {
    public:
        explicit UserFolder(unsigned user) : m_user(user)
        {
            std::string refused;
            const std::string base = ReachableBase(refused);
            if (base.empty())
            {
                m_error = "no temporary folder that user " + std::to_string(user) +
                          " may enter and run programs in:" + refused;
                return;
            }
            std::string templ = base + "/bv-user-XXXXXX";
            if (::mkdtemp(&templ[0]) == nullptr || ::chmod(templ.c_str(), 0755) != 0)
            {
                m_error = "cannot make a folder in " + base + ": " + std::strerror(errno);
                return;
            }
            m_path = templ;
        }

        ~UserFolder()
        {
            std::error_code ec;
            if (!m_path.empty())
                std::filesystem::remove_all(m_path, ec);
        }

        UserFolder(const UserFolder&) = delete;
        UserFolder& operator=(const UserFolder&) = delete;

        bool Ready() const { return m_error.empty(); }
        const std::string& Error() const { return m_error; }
        const std::string& Path() const { return m_path; }

        // The file in the folder (PlaceForAll); its path, or "" (Error says why).
        std::string Place(const std::string& file)
        {
            const std::string target = m_path + "/" + std::filesystem::path(file).filename().string();
            const std::string error = m_path.empty() ? "no folder" : PlaceForAll(file, target);
            if (error.empty())
                return target;
            m_error = error;
            return "";
        }

        // The folder (below this one) and what it holds owned by the user; files linked in from
        // elsewhere (more than one link) keep their owner, as the build's own files must. When
        // the test is not root, the user is the test's own and nothing changes.
        bool Give(const std::string& folder)
        {
            if (::geteuid() != 0)
                return true;
            std::error_code ec;
            bool given = ::lchown(folder.c_str(), m_user, m_user) == 0;
            for (std::filesystem::recursive_directory_iterator i(folder, ec), end; given && !ec && i != end; i.increment(ec))
            {
                struct stat info{};
                given = ::lstat(i->path().c_str(), &info) == 0;
                if (given && (!S_ISREG(info.st_mode) || info.st_nlink == 1))
                    given = ::lchown(i->path().c_str(), m_user, m_user) == 0;
            }
            if (!given || ec)
                m_error = "cannot give " + folder + " to user " + std::to_string(m_user);
            return given && !ec;
        }

        // ASAN_OPTIONS, UBSAN_OPTIONS, LSAN_OPTIONS and TSAN_OPTIONS as set for the test, each file
        // they name in "suppressions=" placed here and named by its copy; only the variables set.
        std::map<std::string, std::string> SanitizerOptions()
        {
            std::map<std::string, std::string> options;
            for (const char* variable : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"})
                if (const char* value = std::getenv(variable))
                    options[variable] = WithPlacedFiles(value);
            return options;
        }

    private:
        // Whether the user may enter the folder: a child that becomes the user tries it.
        bool MayEnter(const std::string& folder) const
        {
            const pid_t child = ::fork();
            if (child == 0)
                ::_exit(BecomeCapUser(m_user) && ::access(folder.c_str(), X_OK) == 0 ? 0 : 1);
            int status = 0;
            if (child < 0 || ::waitpid(child, &status, 0) != child)
                return false;
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        }

        // The first base that serves; "" when none does, 'refused' then telling each one's reason
        // (" <base>: <why>;" each).
        std::string ReachableBase(std::string& refused) const
        {
            std::error_code ec;
            const std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
            std::vector<std::string> bases{"/tmp", "/var/tmp", "/dev/shm"};
            if (!ec)
                bases.insert(bases.begin(), temp.string());
            for (const std::string& base : bases)
            {
                const std::string why = Unfit(base);
                if (why.empty())
                    return base;
                refused += " " + base + ": " + why + ";";
            }
            return "";
        }

        // Why the base does not serve; "" when it does.
        std::string Unfit(const std::string& base) const
        {
            std::error_code ec;
            if (!std::filesystem::is_directory(base, ec))
                return "no folder";
            struct statvfs mount{};
            if (::statvfs(base.c_str(), &mount) != 0)
                return std::string("statvfs: ") + std::strerror(errno);
            if ((mount.f_flag & ST_NOEXEC) != 0)
                return "mounted noexec";
            return MayEnter(base) ? "" : "the user may not enter it";
        }

        std::string WithPlacedFiles(std::string options)
        {
            static const std::string c_key = "suppressions=";
            for (std::size_t at = options.find(c_key); at != std::string::npos; at = options.find(c_key, at))
            {
                at += c_key.size();
                const std::size_t end = options.find_first_of(" \t\n:,", at);
                const std::string file = options.substr(at, end == std::string::npos ? end : end - at);
                const std::string copy = file.empty() ? file : Place(file);
                options.replace(at, file.size(), copy);
                at += copy.size();
            }
            return options;
        }

        const unsigned m_user;
        std::string m_path;
        std::string m_error;
    };
}

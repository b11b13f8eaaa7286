/*
 * Supplies the crash reporter's report names and files, its own fatal exit and its time text. Both
 * naming functions prepare the folder, fix one time-stamped base and count a suffix upwards until
 * a name is free. AllocateReportName only finds the name, while CreateReportFile claims it by
 * creating the file. A folder that cannot be made goes through Assert to Halt, which prints and
 * aborts.
 */
#include "CrashReporter/CrUtils.h"

#include <cerrno>
#include <ctime>
#include <iostream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem/operations.hpp>

#include "AppUtils/Base/AppBuildInfo.h"
#include "ESS/EssAssertElse.h"
#include "Utils/OwnFiles.h"
#include "Platform/PlatformExit.h"
#include "Platform/PlatformStackTrace.h"
#include "Utils/FileUtils.h"

namespace fs = boost::filesystem;

namespace CrashReporter
{
    namespace CrUtils
    {
        namespace
        {
            fs::path ReportBase(const fs::path& folder)
            {
                return folder / ("crash-" + LocalTimeText("%y%m%d-%H%M%S"));
            }

            fs::path Candidate(const fs::path& base, unsigned long long n)
            {
                // The first try has no suffix: n = 0 gives "crash-X.crash", n = 1 gives
                // "crash-X-1.crash".
                return fs::path(base.string() + (n > 0 ? "-" + std::to_string(n) : std::string()) + ".crash");
            }

            // Missing folders are made this user's alone (mode 0700).
            void MakeFolder(const fs::path& folder)
            {
                std::string why;
                const bool made = Utils::MakeOwnFolders(folder, why) == 0;
                Assert(made, why);
            }
        }

        fs::path GetVersionedPath(const fs::path& folder)
        {
            return folder / AppUtils::AppBuildInfo().DevVersion();
        }

        fs::path AllocateReportName(const fs::path& folder)
        {
            MakeFolder(folder);
            const fs::path base = ReportBase(folder);
            for (unsigned long long n = 0;; ++n)
            {
                const fs::path name = Candidate(base, n);
                boost::system::error_code ec;
                // Looks at a link itself and not at its target, so a dangling link counts as
                // taken.
                const fs::file_status status = fs::symlink_status(name, ec);
                // Tested before ec, because a missing file can set ec as well. The name is free
                // only at this moment; nothing reserves it for the caller.
                if (status.type() == fs::file_not_found)
                    return name;
                if (ec)
                    throw fs::filesystem_error("Can't check report name", name, ec);
            }
        }

        int CreateReportFile(const fs::path& folder, fs::path& name)
        {
            MakeFolder(folder);
            const fs::path base = ReportBase(folder);
            for (unsigned long long n = 0;; ++n)
            {
                name = Candidate(base, n);
                // O_EXCL makes the check and the creation one step, so two processes crashing in
                // the same second get different files.
                const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
                const int fd = ::open(name.c_str(), flags, S_IRUSR | S_IWUSR);
                // Only a taken name is worth another number. Any other failure, such as a folder
                // without write permission, would repeat for each candidate, so -1 is returned
                // with errno set by open.
                if (fd >= 0 || errno != EEXIST)
                    return fd;
            }
        }

        void Halt(const std::string& message)
        {
            std::string text = "CrashReporter halt\n" + message;
            const std::string trace = Platform::GetStackTrace();
            if (!trace.empty())
                text += "\n" + trace;
            std::cerr << text << std::endl;
            // Goes to AppAbort and not through ESS_HALT, whose fatal exit would run the installed
            // hook. The trace is only in the printed text; the abort gets the bare message.
            Platform::AppAbort(ESS::AssertElse::ToStr(message));
        }

        void Assert(bool ok, const std::string& message)
        {
            // An empty message gives "Assertion"; "disk full" gives "Assertion: disk full".
            if (!ok)
                Halt(message.empty() ? std::string("Assertion") : "Assertion: " + message);
        }

        std::string LocalTimeText(const char* format)
        {
            const std::time_t now = std::time(nullptr);
            std::tm local{};
            ::localtime_r(&now, &local);
            char text[64];
            // Returns 0 when the text does not fit in 64 bytes, which makes the result an empty
            // string. The report stamp needs 13 characters: six, a dash and six.
            const std::size_t size = std::strftime(text, sizeof(text), format, &local);
            return std::string(text, size);
        }
    }
}

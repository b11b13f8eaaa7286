/*
 * Derives the application's folders from a root, filtered names and a mode, and creates those that
 * hold data. The constructor works downwards from the root, passing each level to
 * CheckAndCreatePath, which retries and then either raises or only logs, depending on the mode.
 * After that the members stay fixed, and the path getters recompute their results from
 * m_appFolder, m_mode and m_subFolder. With root "/r", company "C", application "A" and data name
 * "D", the application folder is "/r/C/A/D".
 */
#include "AppUtils/Base/AppPaths.h"

#include <cerrno>
#include <stdexcept>
#include <system_error>

#include <sys/stat.h>

#include <boost/filesystem/operations.hpp>
#include <fmt/format.h>

#include "Platform/OsVersion.h"
#include "Platform/PlatformProcess.h"
#include "Platform/PlatformTime.h"
#include "Utils/DebugLogFile.h"
#include "Utils/OwnFiles.h"
#include "Utils/StringUtils.h"

namespace fs = boost::filesystem;

namespace AppUtils
{
    namespace
    {
        const unsigned int c_createPause = 50;
        const int c_createAttempts = 3;

        // Holds the replacement for the real sleep. It is read and written without a lock, so a
        // test sets it before any folder is created.
        detail::PauseFn& Pause()
        {
            static detail::PauseFn* const g_pause = new detail::PauseFn;  // never destroyed
            return *g_pause;
        }

        // Joins by plain text, so an element that begins with "/" still lands below the left side:
        // "/a" and "/b" give "/a/b", while "/a/" and "/b" give "/a//b".
        fs::path Join(const fs::path& left, const std::string& element)
        {
            // A name that was filtered down to nothing, or an empty sub-folder, adds no level and
            // no trailing "/".
            if (element.empty())
                return left;
            const std::string& l = left.string();
            if (l.empty())
                return fs::path(element);
            if (l.back() == '/' || element.front() == '/')
                return fs::path(l + element);
            return fs::path(l + "/" + element);
        }

        fs::path Join(const fs::path& left, const std::wstring& element)
        {
            return Join(left, Utils::WstringToUtf8(element));
        }

        // Explicit ASCII ranges, independent of the locale. Since "." and "/" are dropped, a
        // filtered name can neither add a folder level nor become "..".
        bool IsKept(wchar_t c)
        {
            return c == L' ' || (c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
        }

        // A folder found (made by an earlier run, or by someone else) that this user cannot keep
        // files in is left as it is, with a line in the early log.
        void SayWhenUnusable(const fs::path& path)
        {
            const std::string problem = Utils::OwnFolderProblem(path);
            if (!problem.empty())
                Utils::DebugLogFile::Write("Folder \"" + path.string() + "\" is not usable: " + problem, true);
        }

        // A folder not made where the object is made all the same: a line, and one for the
        // nearest folder there when it is what stands in the way (mode 0000, say).
        void SayNotMade(const fs::path& path, const std::string& error)
        {
            Utils::DebugLogFile::Write(error, true);
            struct stat st{};
            fs::path there = path.parent_path();
            // Climbs to the nearest ancestor that stat can reach. For "/a/b/c" with "/a" closed to
            // the user, stat fails on "/a/b" and succeeds on "/a", which is the folder in the way.
            // A relative path can run out of parents, hence the test for empty.
            while (!there.empty() && ::stat(there.c_str(), &st) != 0)
                there = there.parent_path();
            if (!there.empty())
                SayWhenUnusable(there);
        }
    }

    void detail::SetCreatePathPauseForTests(const PauseFn& pause)
    {
        Pause() = pause;
    }

    // Each attempt first looks for the path and then tries to make it, so a folder that another
    // process creates during a pause counts as success on the next round.
    void detail::CheckAndCreatePath(const fs::path& path, bool hardFailure)
    {
        if (path.empty())
            throw std::runtime_error("Path is empty.");
        for (int attempt = 1; attempt <= c_createAttempts; ++attempt)
        {
            boost::system::error_code ec;
            const fs::file_status status = fs::status(path, ec);
            // A failed query is not reported here; it falls through to the creation attempt, whose
            // error number says more.
            if (!ec && fs::exists(status))
            {
                SayWhenUnusable(path);
                return;
            }
            std::string why;
            const int made = Utils::MakeOwnFolders(path, why);
            if (made == 0)
                return;
            // The non-zero result of MakeOwnFolders is an errno value, which generic_category
            // turns into text.
            const std::string error = fmt::format("Unable to create path \"{}\" with error {} \"{}\"", path.string(),
                                                  made, std::generic_category().message(made));
            if (attempt == c_createAttempts && hardFailure)
                throw std::runtime_error(error);
            // Without hardFailure the loop still pauses once more before it ends, so a folder that
            // cannot be made costs three pauses, 150 ms; with hardFailure the throw above comes
            // after two, 100 ms.
            if (attempt == c_createAttempts)
                SayNotMade(path, error);
            if (Pause())
                Pause()(c_createPause);
            else
                Platform::ThreadSleep(c_createPause);
        }
    }

    AppPaths::AppPaths(const std::wstring& companyName, const std::wstring& appName, const std::wstring& appDataName,
                       QuorelAppMode mode, const std::wstring& subFolder)
        : m_mode(mode), m_subFolder(subFolder)
    {
        // Relies on m_mode from the initialiser list, as does RootAppDataDirectory below; both
        // must be set before the body runs.
        const bool hardFailure = !CanWorkWithoutWritingToDisk();
        fs::path folder = RootAppDataDirectory();
        if (folder.empty())
            throw std::runtime_error("Unable to obtain user's path");

        m_companyName = PrepareFileName(companyName);
        folder = Join(folder, m_companyName);
        detail::CheckAndCreatePath(folder, hardFailure);

        m_appName = PrepareFileName(appName);
        m_appDataName = PrepareFileName(appDataName);
        // Equal names give one level instead of two: application "A" with data name "A" ends in
        // "/r/C/A" and not "/r/C/A/A". The comparison uses the filtered names, so "A." and "A"
        // count as equal.
        if (m_appName != m_appDataName)
        {
            folder = Join(folder, m_appName);
            detail::CheckAndCreatePath(folder, hardFailure);
        }

        // The leading ":" is tested on the unfiltered name, because PrepareFileName removes it. A
        // lone ":" is too short for this branch and filters to an empty name.
        if (appDataName.size() > 1 && appDataName[0] == L':')
        {
            // The given path is taken unfiltered and replaces the computed one: ":/x/y" makes
            // "/x/y" the application folder and "y" the data name. The company folder has already
            // been created by then.
            m_appFolder = fs::path(Utils::WstringToUtf8(appDataName.substr(1)));
            m_appDataName = Utils::Utf8ToWstring(m_appFolder.filename().string());
        }
        else
        {
            m_appFolder = Join(folder, m_appDataName);
        }
        detail::CheckAndCreatePath(m_appFolder, hardFailure);

        // In Zodezuzad the data folder is m_appFolder itself, created just above. The other modes
        // need their mode folder and sub-folder too, and DataPath can be called only now that
        // m_appFolder is set.
        if (m_mode != QuorelAppMode::Zodezuzad)
            detail::CheckAndCreatePath(DataPath(), hardFailure);
    }

    fs::path AppPaths::RootAppDataDirectory() const
    {
        const boost::optional<fs::path> specific = GetOSSpecificRootAppDataDirectory(m_mode);
        return specific ? *specific : Platform::GetRootAppDataDirectory();
    }

    // Filters character by character and keeps the order: "My App, v2.0" becomes "My App v20". The
    // result may be empty.
    std::wstring AppPaths::PrepareFileName(const std::wstring& name)
    {
        std::wstring res;
        for (const wchar_t c : name)
            if (IsKept(c))
                res += c;
        return res;
    }

    bool AppPaths::CanWorkWithoutWritingToDisk() const
    {
        return m_mode == QuorelAppMode::VdiModule || m_mode == QuorelAppMode::VdiModuleCorvane;
    }

    fs::path AppPaths::ModeDataPath(const wchar_t* modeFolder) const
    {
        // With application folder "/d", mode folder "Bridge" and sub-folder "s" this gives
        // "/d/Bridge/s"; an empty sub-folder gives "/d/Bridge".
        return Join(Join(m_appFolder, std::wstring(modeFolder)), m_subFolder);
    }

    fs::path AppPaths::DataPath() const
    {
        switch (m_mode)
        {
        case QuorelAppMode::Zodezuzad: return m_appFolder;
        case QuorelAppMode::Bridge: return BridgeAppDataPath();
        case QuorelAppMode::VdiModule: return VdiAppDataPath();
        case QuorelAppMode::VdiModuleCorvane: return VdiCorvaneAppDataPath();
        }
        // Reached only when m_mode holds a value outside the enumeration, since each enumerator
        // returns above.
        throw std::runtime_error("Incorrect running mode.");
    }

    fs::path AppPaths::ReportPath() const
    {
        switch (m_mode)
        {
        case QuorelAppMode::Zodezuzad: return MainAppReportPath();
        case QuorelAppMode::Bridge: return BridgeAppReportPath();
        case QuorelAppMode::VdiModule: return VdiAppReportPath();
        case QuorelAppMode::VdiModuleCorvane: return VdiCorvaneAppReportPath();
        }
        throw std::runtime_error("Incorrect running mode.");
    }

    fs::path AppPaths::MainAppReportPath() const { return Join(m_appFolder, std::wstring(Constants::c_crashReports)); }
    fs::path AppPaths::BridgeAppDataPath() const { return ModeDataPath(Constants::c_bridge); }
    fs::path AppPaths::BridgeAppReportPath() const
    {
        return Join(BridgeAppDataPath(), std::wstring(Constants::c_crashReports));
    }
    fs::path AppPaths::VdiAppDataPath() const { return ModeDataPath(Constants::c_vdi); }
    fs::path AppPaths::VdiAppReportPath() const { return Join(VdiAppDataPath(), std::wstring(Constants::c_crashReports)); }
    fs::path AppPaths::VdiCorvaneAppDataPath() const { return ModeDataPath(Constants::c_vdiCorvane); }
    fs::path AppPaths::VdiCorvaneAppReportPath() const
    {
        return Join(VdiCorvaneAppDataPath(), std::wstring(Constants::c_crashReports));
    }

    std::wstring AppPaths::ToString() const
    {
        // The qualified name is needed because the member ToString hides the free function that
        // takes a mode.
        const std::wstring mode = Utils::Utf8ToWstring(AppUtils::ToString(m_mode));
        return L"mode: " + mode + L"\ncompanyName: " + m_companyName + L"\nappName: " + m_appName +
               L"\nappDataName: " + m_appDataName + L"\ndataPath: " + Utils::Utf8ToWstring(DataPath().string()) +
               L"\nreportPath: " + Utils::Utf8ToWstring(ReportPath().string()) + L"\n";
    }

    // The mode matters only on a thin client: VdiModuleCorvane has its own folder there and the
    // other modes share the second one.
    boost::optional<fs::path> GetOSSpecificRootAppDataDirectory(const QuorelAppMode& mode)
    {
        if (!Platform::OsVersion().IsOSDellThin())
            return boost::none;
        return fs::path(mode == QuorelAppMode::VdiModuleCorvane ? "/compat/linux/var/log/dozovovavuv/"
                                                                 : "/compat/linux/var/log/zuzoduzerudir/");
    }
}

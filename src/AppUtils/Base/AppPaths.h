#pragma once
// AppUtils::AppPaths: where the application keeps its data and its crash reports, by mode.
//
// The constructor computes the application folder from the names and the mode and creates the
// folders (root, company, application, mode folder; each one it makes is its user's alone, mode
// 0700 whatever the umask); afterwards the object is read-only and its const operations may run
// on any thread. A folder that cannot be created is retried (three
// attempts, 50 ms apart); in Zodezuzad and Bridge the last failure raises std::runtime_error, in
// the VDI modes the object is made all the same. The crash-report folders are never created here.
//
// Path elements are joined with one "/" (none added when the left side ends in "/" or the element
// begins with "/"); an element never replaces the left side.

#include <functional>
#include <string>

#include <boost/filesystem/path.hpp>
#include <boost/optional/optional.hpp>

#include "AppUtils/Base/QuorelAppMode.h"

namespace AppUtils
{
    class AppPaths
    {
    public:
        // appDataName ":<folder>" names the application folder directly. The sub-folder is used
        // exactly as given (for the VDI modes, the VDI mode's name). Raises std::runtime_error
        // ("Unable to obtain user's path", "Unable to create path ...").
        AppPaths(const std::wstring& companyName, const std::wstring& appName, const std::wstring& appDataName,
                 QuorelAppMode mode, const std::wstring& subFolder);

        // GetOSSpecificRootAppDataDirectory(mode), else the user's generic data location.
        boost::filesystem::path RootAppDataDirectory() const;

        // Only the space, ASCII digits and ASCII letters of 'name' stay.
        static std::wstring PrepareFileName(const std::wstring& name);

        // True in the VDI modes.
        bool CanWorkWithoutWritingToDisk() const;

        // The current mode's folders; a mode outside the enumeration raises "Incorrect running mode.".
        boost::filesystem::path DataPath() const;
        boost::filesystem::path ReportPath() const;

        // Fixed-mode folders, computed only.
        boost::filesystem::path MainAppReportPath() const;
        boost::filesystem::path BridgeAppDataPath() const;
        boost::filesystem::path BridgeAppReportPath() const;
        boost::filesystem::path VdiAppDataPath() const;
        boost::filesystem::path VdiAppReportPath() const;
        boost::filesystem::path VdiCorvaneAppDataPath() const;
        boost::filesystem::path VdiCorvaneAppReportPath() const;

        // "mode: ...\ncompanyName: ...\nappName: ...\nappDataName: ...\ndataPath: ...\nreportPath: ...\n"
        std::wstring ToString() const;

        QuorelAppMode Mode() const { return m_mode; }
        const boost::filesystem::path& AppFolder() const { return m_appFolder; }

    private:
        boost::filesystem::path ModeDataPath(const wchar_t* modeFolder) const;

        boost::filesystem::path m_appFolder;
        QuorelAppMode m_mode;
        std::wstring m_companyName;
        std::wstring m_appName;
        std::wstring m_appDataName;
        std::wstring m_subFolder;
    };

    // A fixed log folder on a Dell thin client; none elsewhere (always none on macOS).
    boost::optional<boost::filesystem::path> GetOSSpecificRootAppDataDirectory(const QuorelAppMode& mode);

    namespace detail
    {
        // Creates a folder with its parents (each made one mode 0700, Utils/OwnFiles.h), three
        // attempts with a pause between; with hardFailure the third failure raises, without it
        // the call writes the error to the fallback debug log (Utils/DebugLogFile.h), with a line
        // for the nearest folder there when its owner may not use it, and returns after a last
        // pause. A folder found is named in such a line when it is not fit for its user's own
        // files, and left as it is. An empty path raises "Path is empty.".
        void CheckAndCreatePath(const boost::filesystem::path& path, bool hardFailure);

        // The pause between attempts (50 ms); tests count the pauses instead of waiting.
        using PauseFn = std::function<void (unsigned int ms)>;
        void SetCreatePathPauseForTests(const PauseFn& pause);  // empty restores the real sleep
    }
}

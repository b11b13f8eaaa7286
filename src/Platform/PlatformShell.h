#pragma once
// Opening URLs and files with their applications, finding and starting applications, a hidden
// folder, the icon of a file's application and standard streams on paths. The opening goes
// through the native services (MacImpl/PlatformNative.h), which tests can replace. No shared
// state; any thread.

#include <cstdio>
#include <string>

#include <boost/filesystem/path.hpp>
#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include "Platform/PlatformUrl.h"
#include "Utils/IBasicInterface.h"

namespace Platform
{
    // Error texts go to 'error' when it is not null.
    bool OpenUrl(const std::wstring& url, std::wstring* error);
    // Opens the URL, then in a new application instance; an empty handle on failure.
    boost::shared_ptr<Utils::IVirtualDestroy> OpenUrlInChildProcess(const UrlInChildProcessParam& param);

    // Opens the file with its associated application; 'parameters' are not used here.
    bool ExecuteAssociation(const boost::filesystem::path& file, const std::wstring& parameters, std::wstring* error);
    bool OpenPreview(const boost::filesystem::path& file, std::wstring* error);
    // Not available on this platform: fatal "Unimplemented!".
    boost::function<bool ()> ExecuteAssociationTrackable(const boost::filesystem::path& file,
                                                         const std::wstring& parameters, std::wstring* error);
    bool ShellOpen(const boost::filesystem::path& path);

    // fopen on the path's UTF-8 text; null when it fails.
    FILE* OpenStdIOFile(const boost::filesystem::path& file, const char* mode);

    // base / name, with a "." put in front of a name that lacks one (an empty name is fatal);
    // an existing folder is fine. Empty on failure.
    boost::filesystem::path MakeHiddenFolder(const boost::filesystem::path& base, const std::wstring& name,
                                             std::wstring* error);

    // Copies the icon of the file's application to 'destination', overwriting.
    bool CopyAssociatedIcon(const std::wstring& file, const std::wstring& destination, std::wstring& error);

    // The application's path; empty for a blank identifier (the system is not asked) or when none.
    std::wstring CheckAppInstalled(const std::wstring& bundleId);
    // Opens an existing application path; the result is dropped.
    void LaunchApplication(const std::wstring& path);
    bool LaunchAsUser(const std::wstring& path, const boost::function<void (const std::wstring&)>& onError);  // false
}

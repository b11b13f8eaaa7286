/*
 * Opens URLs, files and applications through LaunchServices and carries out a few file tasks for
 * the shell layer. Paths are turned into wide strings for the native calls and back into UTF-8 for
 * the file system. Failures come back as false or an empty value, with a text where the function
 * offers an error parameter. Associated icons are found by PlatformNative, whose exceptions are
 * turned into such a text here.
 */
#include "Platform/PlatformShell.h"

#include <locale>

#include <boost/filesystem/operations.hpp>

#include "ESS/ErrorsSubsystem.h"
#include "Platform/CloseOnExecFile.h"
#include "Platform/MacImpl/CFObject.h"
#include "Platform/MacImpl/PlatformNative.h"
#include "Platform/MacImpl/SystemServices.h"
#include "Utils/FileUtils.h"
#include "Utils/StringUtils.h"

namespace fs = boost::filesystem;

namespace
{
    std::wstring W(const fs::path& p) { return Utils::Utf8ToWstring(p.string()); }

    void SetError(std::wstring* error, const std::wstring& text)
    {
        // Callers may pass null when they do not want the text, as OpenUrlInChildProcess does.
        if (error != nullptr)
            *error = text;
    }

    bool IsBlank(const std::wstring& text)
    {
        const std::locale loc;
        for (wchar_t c : text)
        {
            if (!std::isspace(c, loc))
                return false;
        }
        // An empty text also ends here and counts as blank.
        return true;
    }
}

bool Platform::OpenUrl(const std::wstring& url, std::wstring* error)
{
    if (url.empty())
    {
        SetError(error, L"Specified URL is empty.");
        return false;
    }
    const MacSpec::CFURL cfUrl(url);
    if (LSOpenCFURLRef(cfUrl.Get(), nullptr) == noErr)
        return true;
    SetError(error, L"Unable to open URL: " + url);
    return false;
}

boost::shared_ptr<Utils::IVirtualDestroy> Platform::OpenUrlInChildProcess(const UrlInChildProcessParam& param)
{
    if (!OpenUrl(param.m_url, nullptr))
        return {};
    return PlatformNative::OpenUrlInChildProcess(param);
}

bool Platform::ExecuteAssociation(const fs::path& file, const std::wstring&, std::wstring* error)
{
    // A file URL is built from the path, so characters with a special meaning in URLs are not
    // taken as URL syntax.
    const MacSpec::CFFileURL url(W(file));
    if (LSOpenCFURLRef(url.Get(), nullptr) == noErr)
        return true;
    SetError(error, L"Execute failed: " + W(file));
    return false;
}

bool Platform::OpenPreview(const fs::path& file, std::wstring* error)
{
    return ExecuteAssociation(file, std::wstring(), error);
}

boost::function<bool ()> Platform::ExecuteAssociationTrackable(const fs::path&, const std::wstring&, std::wstring*)
{
    ESS_UNIMPLEMENTED;
}

bool Platform::ShellOpen(const fs::path& path) { return PlatformNative::OpenFile(W(path)); }

FILE* Platform::OpenStdIOFile(const fs::path& file, const char* mode)
{
    return OpenStreamCloseOnExec(Utils::WstringToUtf8(W(file)), mode);
}

fs::path Platform::MakeHiddenFolder(const fs::path& base, const std::wstring& name, std::wstring* error)
{
    // The next line reads the first character, so the name must not be empty.
    ESS_ASSERT(!name.empty());
    // "cache" becomes ".cache", while ".cache" stays as it is; the leading dot is what hides a
    // folder on this platform.
    const std::wstring hidden = name[0] == L'.' ? name : L"." + name;
    const fs::path folder = base / Utils::WstringToUtf8(hidden);
    boost::system::error_code ec;
    fs::create_directory(folder, ec);
    // An existing directory is not an error for create_directory, so a repeated call returns the
    // same folder.
    if (!ec)
        return folder;
    SetError(error, Utils::LocaleStringToUnicode(ec.message()));
    return {};
}

bool Platform::CopyAssociatedIcon(const std::wstring& file, const std::wstring& destination, std::wstring& error)
{
    // The icon lookup has two ways to fail: it throws when the extension or the application is
    // missing, and returns an empty path when the application names no icon. Both end as false
    // with an error text.
    try
    {
        const std::wstring icon = PlatformNative::PathForAssociatedIcon(file);
        if (icon.empty())
        {
            error = L"No associated icon found";
            return false;
        }
        return Utils::CopyFile(Utils::WstringToUtf8(icon), Utils::WstringToUtf8(destination), true, &error);
    }
    catch (const std::exception& e)
    {
        error = Utils::LocaleStringToUnicode(e.what());
        return false;
    }
}

std::wstring Platform::CheckAppInstalled(const std::wstring& bundleId)
{
    // A blank identifier cannot name an application, so the lookup is skipped and the answer is
    // the same as for one not installed.
    if (IsBlank(bundleId))
        return {};
    return PlatformNative::GetPathByBundleId(bundleId);
}

void Platform::LaunchApplication(const std::wstring& path)
{
    if (path.empty())
        return;
    boost::system::error_code ec;
    // The error code overload keeps a bad path from throwing. A missing file or a failed query
    // ends the call silently, as there is no result to report it with.
    const fs::file_status st = fs::status(Utils::WstringToUtf8(path), ec);
    if (st.type() == fs::status_error || st.type() == fs::file_not_found)
        return;
    ShellOpen(Utils::WstringToUtf8(path));
}

bool Platform::LaunchAsUser(const std::wstring&, const boost::function<void (const std::wstring&)>&) { return false; }

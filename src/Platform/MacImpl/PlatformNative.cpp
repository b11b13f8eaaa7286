/*
 * Reads system and application property lists and asks LaunchServices to answer the platform
 * layer's queries. Version queries go through ReadVersionEntry, which tries two lists below a root
 * path that is shared and guarded by a mutex. The icon lookup runs from file extension to
 * associated application, then to that application's information list and resource folder. The
 * string helpers at the end convert between C++ strings and autoreleased CoreFoundation strings,
 * so their callers need an active autorelease pool.
 */
#include "Platform/MacImpl/PlatformNative.h"

#include <mutex>
#include <stdexcept>

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>

#include "ESS/ErrorsSubsystem.h"
#include "Platform/MacImpl/CFObject.h"
#include "Platform/MacImpl/CoreGraphics.h"
#include "Platform/MacImpl/PlistReader.h"
#include "Platform/MacImpl/SystemServices.h"
#include "Platform/PlatformProcess.h"
#include "Platform/PlatformUrl.h"
#include "Utils/StringUtils.h"

namespace fs = boost::filesystem;

const char* const PlatformNative::c_legacyBundleId = "com.rizade.zodezuzad";

namespace
{
    const char* const c_platformPlist = "/System/Library/CoreServices/.SystemVersionPlatform.plist";
    const char* const c_systemPlist = "/System/Library/CoreServices/SystemVersion.plist";

    std::mutex g_rootMutex;
    std::string g_root = "/";

    std::string Root()
    {
        // The text is returned as a copy made under the lock, so the caller can use it while
        // another thread replaces the root.
        std::lock_guard<std::mutex> lock(g_rootMutex);
        return g_root;
    }

    // The entry of the first readable list (the platform list, then the system list).
    std::wstring ReadVersionEntry(const std::string& key, const wchar_t* fallback)
    {
        // One copy serves both lists, so a change of root in between cannot mix two roots.
        const std::string root = Root();
        for (const char* list : {c_platformPlist, c_systemPlist})
        {
            bool read = false;
            // The root is simply put in front: "/tmp/x" gives "/tmp/x/System/Library/...", and the
            // default "/" gives a double slash, which the file system treats as one.
            std::wstring value = PlatformNative::ReadPlistString(root + list, key, &read);
            // A readable list ends the search even when it lacks the key; the fallback is then
            // used and the second list is not consulted.
            if (read)
                return value.empty() ? std::wstring(fallback) : value;
        }
        return fallback;
    }

    std::string Narrow(const std::wstring& path) { return Utils::WstringToUtf8(path); }

    // The last dot of the text and what follows it, without the dot; the whole text without a dot.
    std::wstring TypeExtension(const std::wstring& type)
    {
        // For example "public.png" gives "png", and "png" stays "png".
        const std::size_t dot = type.rfind(L'.');
        return dot == std::wstring::npos ? type : type.substr(dot + 1);
    }

    // An application bundle as the object runtime sees it: its information list and resources.
    class Bundle
    {
    public:
        explicit Bundle(const fs::path& root) : m_root(root)
        {
            const boost::optional<PlatformNative::PlistValue> info = PlatformNative::ReadPlist(
                (root / "Contents" / "Info.plist").string());
            // Without a readable list m_info keeps its default kind, String, for which Find
            // returns null, so Info answers null for any key.
            if (info)
                m_info = *info;
        }

        // The pointer leads into m_info and is valid only as long as this Bundle lives.
        const PlatformNative::PlistValue* Info(const std::wstring& key) const { return m_info.Find(key); }

        // The resource's path, or empty when the bundle has no such file.
        std::wstring PathForResource(const std::wstring& name, const std::wstring& type) const
        {
            // An empty type means that the name already carries its suffix, so no dot is added.
            const std::wstring file = type.empty() ? name : name + L"." + type;
            const fs::path p = m_root / "Contents" / "Resources" / Narrow(file);
            // With an error code, exists does not throw; a path that cannot be examined counts as
            // missing.
            boost::system::error_code ec;
            return fs::exists(p, ec) ? Utils::Utf8ToWstring(p.string()) : std::wstring();
        }

    private:
        fs::path m_root;
        PlatformNative::PlistValue m_info;
    };

    // Step 5: the icon of the first document type whose content types name the extension.
    bool DocumentTypeIcon(const Bundle& bundle, const std::wstring& ext, std::wstring& icon)
    {
        const PlatformNative::PlistValue* types = bundle.Info(L"CFBundleDocumentTypes");
        if (types == nullptr)
            return false;
        for (const PlatformNative::PlistValue& entry : types->items)
        {
            const PlatformNative::PlistValue* contentTypes = entry.Find(L"LSItemContentTypes");
            if (contentTypes == nullptr)
                continue;
            for (const PlatformNative::PlistValue& type : contentTypes->items)
            {
                if (TypeExtension(type.text) != ext)
                    continue;
                const PlatformNative::PlistValue* name = entry.Find(L"Icon File Name");
                // An entry that matches but names no icon does not end the search, since a later
                // entry may also match.
                if (name == nullptr)
                    break;  // on with the next entry
                // The result may be empty when the named file is not in the bundle. It still
                // counts as an answer, so the caller does not go on to the application's own icon.
                icon = bundle.PathForResource(name->text, L"");
                return true;
            }
        }
        return false;
    }

    [[noreturn]] void IconFailure(const std::string& what, const std::wstring& path)
    {
        throw std::runtime_error(what + Utils::UnicodeToLocaleString(path));
    }
}

void PlatformNative::SetSystemRootForTests(const std::string& root)
{
    // Version texts are not cached, so the next query already reads below the new root.
    std::lock_guard<std::mutex> lock(g_rootMutex);
    g_root = root;
}

std::wstring PlatformNative::GetOSVersion() { return ReadVersionEntry("ProductVersion", PlatformNative::c_fallbackOsVersion); }

std::wstring PlatformNative::GetOSVersionBuild() { return ReadVersionEntry("ProductBuildVersion", PlatformNative::c_fallbackOsBuild); }

std::wstring PlatformNative::GetOSVersionString()
{
    // With both fallbacks this gives "Version 10.15.7 (Build 19H2)".
    return L"Version " + GetOSVersion() + L" (Build " + GetOSVersionBuild() + L")";
}

std::wstring PlatformNative::ReadPlistString(const std::string& path, const std::string& key, bool* fileRead)
{
    if (fileRead != nullptr)
        *fileRead = false;
    const boost::optional<PlistValue> root = ReadPlist(path);
    if (!root || root->kind != PlistValue::Dict)
        return {};
    // Set before the key is looked up: true means that the list was read and is a dictionary, not
    // that the key exists. ReadVersionEntry relies on this difference.
    if (fileRead != nullptr)
        *fileRead = true;
    const PlistValue* value = root->Find(Utils::Utf8ToWstring(key));
    return (value != nullptr && value->kind == PlistValue::String) ? value->text : std::wstring();
}

bool PlatformNative::OpenFile(const std::wstring& path)
{
    MacStandIn::OpenRequest request;
    request.kind = MacStandIn::OpenKind::File;
    request.target = path;
    return MacStandIn::Open(request);
}

std::wstring PlatformNative::GetPathByBundleId(const std::wstring& bundleId)
{
    return MacStandIn::PathByBundleId(bundleId);
}

std::wstring PlatformNative::PathForAssociatedIcon(const std::wstring& path)
{
    // The extension comes with its leading dot, ".txt" for "a.txt", while LaunchServices and the
    // content types are matched without it.
    std::wstring ext = Utils::Utf8ToWstring(fs::path(Narrow(path)).extension().string());
    if (!ext.empty() && ext[0] == L'.')
        ext.erase(0, 1);
    if (ext.empty())
        IconFailure("No extension for file: ", path);
    if (ext == L"icns")
        return path;

    MacSpec::CFString extension(MacSpec::CreateCFString(ext));
    CFURLRef appUrl = nullptr;
    if (LSGetApplicationForInfo(kLSUnknownType, kLSUnknownCreator, extension.Get(), kLSRolesAll, nullptr, &appUrl) != 0)
        IconFailure("Unable to fins association for file: ", path);
    // The path is copied out of the URL here, because the URL is released right after.
    const fs::path bundleRoot(Narrow(CFStandIn::UrlFilePath(appUrl)));
    if (appUrl != nullptr)
        CFRelease(appUrl);

    CFStandIn::AutoreleasePool pool;
    boost::system::error_code ec;
    // The application must be a directory, since its list and resources are read from inside it.
    if (!fs::is_directory(bundleRoot, ec))
        IconFailure("Unable to open apllication's bundle: ", path);
    const Bundle bundle(bundleRoot);
    std::wstring icon;
    if (DocumentTypeIcon(bundle, ext, icon))
        return icon;
    // No document type supplied an icon, so the application's own icon is the next choice.
    const PlistValue* iconFile = bundle.Info(L"CFBundleIconFile");
    if (iconFile == nullptr)
        return {};
    const std::wstring& name = iconFile->text;
    // The information list may name the icon with or without its suffix: "App" and "App.icns" both
    // lead to "App.icns". The size test keeps the subtraction from wrapping on names shorter than
    // five characters.
    const bool hasSuffix = name.size() >= 5 && name.compare(name.size() - 5, 5, L".icns") == 0;
    return hasSuffix ? bundle.PathForResource(name, L"") : bundle.PathForResource(name, L"icns");
}

boost::shared_ptr<Utils::IVirtualDestroy> PlatformNative::OpenUrlInChildProcess(
    const Platform::UrlInChildProcessParam& param)
{
    // Used only to check that the text forms a URL; the request itself carries the text.
    const MacSpec::CFURL url(param.m_url);
    if (url.IsNull())
        return {};
    MacStandIn::OpenRequest request;
    request.kind = MacStandIn::OpenKind::UrlNewInstance;
    request.target = param.m_url;
    if (!MacStandIn::Open(request))
        return {};
    return boost::shared_ptr<Utils::IVirtualDestroy>(new ProcessHolder());
}

double PlatformNative::GetScreenScaleFactor()
{
    return MacStandIn::MainScreenBackingScaleFactor().value_or(1.0);
}

bool PlatformNative::SetWindowTopMost(void*, bool)
{
    return false;  // no application main window on this platform
}

long PlatformNative::GetLegacyZodeZuzadInstanceId()
{
    const fs::path prefs = fs::path(Platform::GetUserDirectory()) / "Library" / "Preferences" /
                           (std::string(c_legacyBundleId) + ".plist");
    const boost::optional<PlistValue> root = ReadPlist(prefs.string());
    if (!root)
        return 0;
    // The path descends through nested dictionaries, one per dot, and gives null as soon as one
    // level is absent.
    const PlistValue* inst = root->FindPath(L"Profiles.Master.Service.Inst");
    return inst != nullptr ? inst->LongValue() : 0;
}

MacSpec::NSString* MacSpec::WstringToNSString(const std::wstring& text)
{
    // The pool takes over the reference from CreateCFString, so callers must not release the
    // result and must retain it to keep it beyond the pool.
    return static_cast<NSString*>(CFStandIn::Autorelease(CreateCFString(text)));
}

MacSpec::NSString* MacSpec::SstringToNSString(const std::string& text)
{
    return static_cast<NSString*>(
        CFStandIn::Autorelease(CFStringCreateWithCString(nullptr, text.c_str(), kCFStringEncodingASCII)));
}

std::wstring MacSpec::NSStringToWstring(NSString* text)
{
    ESS_ASSERT(text != nullptr);
    // The length counts UTF-16 units. A character outside the basic plane takes two of them but
    // only one UTF-32 value, so n is an upper bound for the output.
    const CFIndex n = CFStringGetLength(text);
    CFIndex used = 0;
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    // The call returns the number of units converted. With a loss byte of 0 it stops at a lone
    // surrogate, so a count below n reveals invalid text. Writing into the wstring relies on a
    // four-byte wchar_t.
    if (CFStringGetBytes(text, CFRangeMake(0, n), kCFStringEncodingUTF32, 0, false,
                         reinterpret_cast<UInt8*>(&out[0]), 4 * n, &used) < n)
        throw std::range_error("NSStringToWstring: the text is not valid Unicode");
    // Cuts the unused tail: one surrogate pair has n = 2 and used = 4, which leaves one character.
    out.resize(static_cast<std::size_t>(used / 4));
    return out;
}

#pragma once
// The native application services behind the platform layer (AppKit, Foundation and LaunchServices
// on macOS; here the stand-ins of SystemServices.h): the system version, opening files and URLs,
// applications by bundle identifier, the icon of a file type, the screen scale, the main window
// level and the legacy softphone's instance number. Stateless apart from the version root; any
// thread. Only PathForAssociatedIcon reports failures (std::runtime_error); the others answer with
// empty values, false or 0.

#include <string>

#include <boost/shared_ptr.hpp>

#include "Platform/MacImpl/CoreFoundation.h"
#include "Utils/IBasicInterface.h"

namespace Platform { struct UrlInChildProcessParam; }

namespace PlatformNative
{
    // The version that stands when the system reports none we can read.
    const wchar_t* const c_fallbackOsVersion = L"10.15.7";
    const wchar_t* const c_fallbackOsBuild = L"19H2";

    // Where the system version property lists are looked for (default "/").
    void SetSystemRootForTests(const std::string& root);

    // "ProductVersion" / "ProductBuildVersion" of the platform list, else of the system list; the
    // built-in 10.15.7 / 19H2 when neither list answers.
    std::wstring GetOSVersion();
    std::wstring GetOSVersionBuild();
    std::wstring GetOSVersionString();  // "Version <version> (Build <build>)"

    // One string entry of a property list; empty when the file or the key is missing.
    std::wstring ReadPlistString(const std::string& path, const std::string& key, bool* fileRead);

    bool OpenFile(const std::wstring& path);
    std::wstring GetPathByBundleId(const std::wstring& bundleId);  // empty when not installed

    // The icon file of the application associated with the file's extension (the file itself for
    // an "icns" file); empty when the application names none.
    std::wstring PathForAssociatedIcon(const std::wstring& path);

    // The started application; it is not retained and the holder does nothing to it.
    class ProcessHolder : public Utils::IVirtualDestroy
    {
    };
    boost::shared_ptr<Utils::IVirtualDestroy> OpenUrlInChildProcess(const Platform::UrlInChildProcessParam& param);

    double GetScreenScaleFactor();                     // 1.0 without a screen that knows better
    bool SetWindowTopMost(void* window, bool topMost);  // false without a main window
    long GetLegacyZodeZuzadInstanceId();               // 0 when absent

    // The legacy softphone's bundle identifier (its preferences file is named after it).
    extern const char* const c_legacyBundleId;
}

namespace MacSpec
{
    // The object runtime's string class is toll-free bridged with CoreFoundation strings.
    using NSString = const CFStandIn::String;

    NSString* WstringToNSString(const std::wstring& text);  // autoreleased
    NSString* SstringToNSString(const std::string& text);   // ASCII bytes; autoreleased
    // A nil string is fatal; text that is not valid Unicode raises std::range_error.
    std::wstring NSStringToWstring(NSString* text);
}

#pragma once
// The Linux side of the macOS system services the platform layer calls: SystemConfiguration names,
// user-notification alerts, LaunchServices opening and look-ups, sysctl and the system profiler.
// The calls keep the macOS names and ownership rules; what they do here is observable and, for
// tests, replaceable through the MacStandIn controls below:
//  - names come from gethostname and getpwuid;
//  - an alert never blocks: its texts go to the standard error stream and the reply is the scripted
//    one (by default "could not be shown": nobody can answer here);
//  - opening a file or URL goes to the opener (by default "xdg-open", started without a shell);
//  - nothing is found by bundle identifier or file extension unless a test says so.
// The controls may be changed from any thread; each call reads them under a lock.

#include <cstddef>
#include <string>
#include <vector>

#include <boost/function.hpp>
#include <boost/optional.hpp>

#include "Platform/MacImpl/CoreFoundation.h"

enum : CFOptionFlags
{
    kCFUserNotificationStopAlertLevel = 0,
    kCFUserNotificationNoteAlertLevel = 1,
    kCFUserNotificationCautionAlertLevel = 2,
    kCFUserNotificationPlainAlertLevel = 3,
};

enum : CFOptionFlags
{
    kCFUserNotificationDefaultResponse = 0,
    kCFUserNotificationAlternateResponse = 1,
    kCFUserNotificationOtherResponse = 2,
    kCFUserNotificationCancelResponse = 3,
};

enum : OSStatus
{
    noErr = 0,
    paramErr = -50,
    kLSApplicationNotFoundErr = -10814,
};

using LSRolesMask = std::uint32_t;
using OSType = std::uint32_t;
enum : LSRolesMask { kLSRolesAll = 0xFFFFFFFFu };
enum : OSType { kLSUnknownType = 0, kLSUnknownCreator = 0 };

// Create rule; NULL when the system has no such name.
CFStringRef SCDynamicStoreCopyComputerName(SCDynamicStoreRef store, CFStringEncoding* nameEncoding);
CFStringRef SCDynamicStoreCopyConsoleUser(SCDynamicStoreRef store, unsigned int* uid, unsigned int* gid);

// Never blocks here (see above). Returns 0 when the alert was shown and answered.
SInt32 CFUserNotificationDisplayAlert(CFTimeInterval timeout, CFOptionFlags flags, CFURLRef iconURL,
                                      CFURLRef soundURL, CFURLRef localizationURL, CFStringRef alertHeader,
                                      CFStringRef alertMessage, CFStringRef defaultButtonTitle,
                                      CFStringRef alternateButtonTitle, CFStringRef otherButtonTitle,
                                      CFOptionFlags* responseFlags);

OSStatus LSOpenCFURLRef(CFURLRef url, CFURLRef* launchedURL);
// The application bundle of a file extension; *appURL is owned by the caller.
OSStatus LSGetApplicationForInfo(OSType type, OSType creator, CFStringRef extension, LSRolesMask roles,
                                 void* appRef, CFURLRef* appURL);

namespace MacStandIn
{
    // sysctlbyname for 4-byte integers: 0 and the value, or -1 with errno set.
    int SysctlInt(const char* name, int& value);

    // Runs argv[0] (searched in PATH unless it holds a slash) with the arguments, without a shell,
    // as a PosixImpl::ChildProcess (under a keeper, its input and error streams the caller's),
    // waits for its end and returns at most 'limit' bytes of its standard output (past them the
    // pipe closes); empty when it cannot be started.
    std::string RunAndRead(const std::vector<std::string>& argv, std::size_t limit);

    // ---- test controls ----------------------------------------------------------------------
    struct AlertReply
    {
        SInt32 status = -1;  // non-zero: the alert could not be shown
        CFOptionFlags response = kCFUserNotificationCancelResponse;
    };

    struct ShownAlert
    {
        CFOptionFlags level = 0;
        std::wstring header, message, defaultButton, alternateButton, otherButton;
    };

    enum class OpenKind { Url, File, UrlNewInstance };
    struct OpenRequest
    {
        OpenKind kind = OpenKind::Url;
        std::wstring target;  // the URL text, or the file path
    };

    void SetAlertReply(const AlertReply& reply);
    boost::optional<ShownAlert> LastAlert();
    // The last alert, once one has been shown since the start or the last clear (waits for it).
    ShownAlert WaitLastAlert();
    void ClearLastAlert();

    // An empty function restores the default.
    void SetOpener(const boost::function<bool (const OpenRequest&)>& opener);
    // Empty texts mean "no such name"; none restores the system's answer.
    void SetComputerName(const boost::optional<std::string>& name);
    void SetConsoleUser(const boost::optional<std::string>& name);
    // (name, value) -> 0 or an errno value; an empty function restores the default.
    void SetSysctl(const boost::function<int (const std::string&, int&)>& sysctl);
    void SetSystemProfiler(const std::string& program);  // "system_profiler" by default
    // Bundle identifier -> application path, and extension -> application bundle path.
    void SetBundleLookup(const boost::function<std::wstring (const std::wstring&)>& lookup);
    void SetApplicationForExtension(const boost::function<std::wstring (const std::wstring&)>& lookup);

    std::string SystemProfiler();
    std::wstring PathByBundleId(const std::wstring& bundleId);
    bool Open(const OpenRequest& request);
}

#pragma once
// A stand-in for the AppKit services the services menu and the selected-text reader use: the
// application's services provider and the system's service list, the main bundle's localised
// strings, the frontmost application, and NSThread's sleep. Same rules: the application has one
// services provider at a time (not retained; a provider that is gone is not called), a string
// without a localisation is its key. Tests stand for the system: they invoke the service, choose
// the frontmost application and replace the sleep. Any thread.

#include <map>
#include <memory>
#include <string>

#include <sys/types.h>

#include <boost/function.hpp>
#include <boost/optional.hpp>

#include "Platform/MacImpl/Pasteboard.h"

void NSUpdateDynamicServices();

namespace MacStandIn
{
    int DynamicServicesUpdates();  // how often the service list was refreshed

    // The object of setServicesProvider:; the Services menu calls the method of the service's
    // declaration (serviceInvoked:userData:error:), on the main thread.
    class NSServicesProvider
    {
    public:
        virtual ~NSServicesProvider() = default;
        virtual void serviceInvoked(NSPasteboard& pboard, MacSpec::NSString* userData, MacSpec::NSString** error) = 0;
    };

    void SetServicesProvider(const std::weak_ptr<NSServicesProvider>& provider);  // [NSApp setServicesProvider:]
    bool HasServicesProvider();
    // The user chose the service: false when no provider took it; the error the provider set goes
    // to 'error' (none when it set none).
    bool InvokeService(NSPasteboard& pboard, MacSpec::NSString* userData, boost::optional<std::wstring>* error);

    // [[NSBundle mainBundle] localizedStringForKey:value:table:] (the default table).
    std::wstring MainBundleLocalizedString(const std::wstring& key, const std::wstring& value);
    void SetLocalizations(const std::map<std::wstring, std::wstring>& strings);

    // [[NSWorkspace sharedWorkspace] frontmostApplication].processIdentifier; 0 when none.
    pid_t FrontmostApplicationPid();
    void SetFrontmostApplication(pid_t pid);

    // [NSThread sleepForTimeInterval:]; tests replace it (an empty function sleeps for real).
    void SleepForTimeInterval(double seconds);
    void SetSleeper(const boost::function<void (double)>& sleeper);
}

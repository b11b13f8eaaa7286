#pragma once
// The application observer: while it lives, application and system notifications (Dock reopen,
// sleep and wake, locale and clock changes, launch from a user notification, get-URL, Wi-Fi
// changes) raise the platform events of Platform/PlatformEvents.h. And the Dock handler, which
// makes a click on the Dock icon raise the reopen event.

#include <boost/shared_ptr.hpp>

#include "Utils/IBasicInterface.h"

namespace Platform
{
    class ApplicationObserver : public Utils::IVirtualDestroy
    {
    public:
        virtual bool InstallNativeEventFilter() const { return false; }
        virtual bool NativeEventFilter(const char* eventType, void* message, long* result);  // false
    };

    // The native observer lives until the last copy of the handle is gone.
    boost::shared_ptr<ApplicationObserver> CreateApplicationObserver();

    // Installs the Dock handler into the application delegate's class; false without a delegate.
    bool RegisterDockHandler();
}

#pragma once
// The native side of the application observer and the Dock handler (AppKit on macOS; the
// stand-ins of NotificationCenter.h and ObjCRuntime.h here).

#include <memory>

#include "Platform/MacImpl/ObjCRuntime.h"
#include "Utils/IBasicInterface.h"

class ApplicationObjCObserver;

namespace PlatformNative
{
    // Holds one retained observer; destroying it releases the observer.
    class ApplicationObjObserver : public Utils::IVirtualDestroy
    {
    public:
        explicit ApplicationObjObserver(std::shared_ptr<ApplicationObjCObserver> observer);
        ~ApplicationObjObserver() override;

    private:
        std::shared_ptr<ApplicationObjCObserver> m_observer;
    };

    std::unique_ptr<ApplicationObjObserver> CreateApplicationObserver();  // owned by the caller

    bool RegisterDockHandler();
    // Installed into the delegate's class as applicationShouldHandleReopen:hasVisibleWindows:.
    BOOL dockClickHandler(id self, SEL selector);
}

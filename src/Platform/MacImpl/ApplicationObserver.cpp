/*
 * Gives the platform-neutral observer its macOS form and installs the Dock click handler. Two
 * owners wrap the ApplicationObjCObserver: the native holder keeps the shared pointer, and
 * MacApplicationObserver keeps that holder through its virtual-destructor interface, so dropping
 * the outer object releases the subscriptions with it. The Dock handler is independent of both: it
 * changes the delegate's class at run time.
 */
#include "Platform/ApplicationObserver.h"

#include "Platform/MacImpl/ApplicationObjCObserver.h"
#include "Platform/MacImpl/ApplicationObserverNative.h"
#include "Platform/MacImpl/PlatformEventsMac.h"

namespace
{
    class MacApplicationObserver : public Platform::ApplicationObserver
    {
    public:
        explicit MacApplicationObserver(std::unique_ptr<PlatformNative::ApplicationObjObserver> native)
            : m_native(std::move(native))
        {
        }

    private:
        boost::shared_ptr<Utils::IVirtualDestroy> m_native;
    };

    const char* const c_reopenSelector = "applicationShouldHandleReopen:hasVisibleWindows:";
    const char* const c_boolMethodTypes = "c@:";  // a Boolean of the receiver and the selector
}

bool Platform::ApplicationObserver::NativeEventFilter(const char*, void*, long*) { return false; }

boost::shared_ptr<Platform::ApplicationObserver> Platform::CreateApplicationObserver()
{
    return boost::shared_ptr<ApplicationObserver>(
        new MacApplicationObserver(PlatformNative::CreateApplicationObserver()));
}

bool Platform::RegisterDockHandler() { return PlatformNative::RegisterDockHandler(); }

PlatformNative::ApplicationObjObserver::ApplicationObjObserver(std::shared_ptr<ApplicationObjCObserver> observer)
    : m_observer(std::move(observer))
{
}

PlatformNative::ApplicationObjObserver::~ApplicationObjObserver() = default;

std::unique_ptr<PlatformNative::ApplicationObjObserver> PlatformNative::CreateApplicationObserver()
{
    return std::unique_ptr<ApplicationObjObserver>(new ApplicationObjObserver(ApplicationObjCObserver::Alloc()));
}

// Needs the delegate's class to be known already. The look-up comes first because class_addMethod
// refuses a method that the class itself has. A repeated call replaces the handler with itself and
// still returns true.
bool PlatformNative::RegisterDockHandler()
{
    const Class cls = MacStandIn::ApplicationDelegateClass();
    if (cls == nullptr)
        return false;
    const SEL selector = sel_registerName(c_reopenSelector);
    const IMP handler = reinterpret_cast<IMP>(&PlatformNative::dockClickHandler);
    if (class_getInstanceMethod(cls, selector) != nullptr)
        return class_replaceMethod(cls, selector, handler, c_boolMethodTypes) != nullptr;
    return class_addMethod(cls, selector, handler, c_boolMethodTypes) != 0;
}

// Returning 1 (YES) lets AppKit go on with its own reopen handling after the event is sent.
BOOL PlatformNative::dockClickHandler(id, SEL)
{
    MacSpec::SendApplicationActivated();
    return 1;
}

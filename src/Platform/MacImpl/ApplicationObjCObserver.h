#pragma once
// The object that turns application and system notifications into platform events: it subscribes
// in init (reopen Apple event, sleep and wake, locale, clock and time zone, launch, Wi-Fi changes)
// and at will-finish-launching (the get-URL Apple event), and undoes its subscriptions in dealloc.
// Made only through Alloc (alloc + init); owned by shared pointers (retain and release). Its
// methods run on the thread that delivers the notification or event.

#include <memory>

#include "Platform/MacImpl/NotificationCenter.h"

class ApplicationObjCObserver : public std::enable_shared_from_this<ApplicationObjCObserver>
{
public:
    static std::shared_ptr<ApplicationObjCObserver> Alloc();
    ~ApplicationObjCObserver();  // dealloc

    void appReopen(const MacStandIn::NSAppleEventDescriptor& event, const MacStandIn::NSAppleEventDescriptor& reply);
    void handleGetURLEvent(const MacStandIn::NSAppleEventDescriptor& event,
                           const MacStandIn::NSAppleEventDescriptor& reply);
    void makeSleep(const MacStandIn::NSNotification& n);
    void makeWake(const MacStandIn::NSNotification& n);
    void makeChangeLocale(const MacStandIn::NSNotification& n);
    void makeChangeTime(const MacStandIn::NSNotification& n);
    void makeWLanChangeMode(const MacStandIn::NSNotification& n);
    void makeWLanChangeSSIDD(const MacStandIn::NSNotification& n);
    void makeWLanChangeBSSID(const MacStandIn::NSNotification& n);
    void makeWLanChangeCountryCode(const MacStandIn::NSNotification& n);
    void makeWLanChangeLink(const MacStandIn::NSNotification& n);
    void makeWLanChangePower(const MacStandIn::NSNotification& n);
    void applicationDidFinishLaunching(const MacStandIn::NSNotification& n);
    void applicationWillFinishLaunching(const MacStandIn::NSNotification& n);

private:
    ApplicationObjCObserver() = default;
    void init();
};

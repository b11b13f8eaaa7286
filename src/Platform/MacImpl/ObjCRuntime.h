#pragma once
// A stand-in for the part of the object runtime the dock handler uses: selectors, the instance
// methods of a class and their replacement or addition, and the class of the shared application's
// delegate. Same rules: class_replaceMethod returns the previous implementation (null when it added
// the method), class_addMethod refuses a method the class has. Tests choose the delegate and click
// the Dock icon, which asks the delegate whether to handle the reopen. Any thread.

using BOOL = signed char;
using id = void*;
using SEL = const struct objc_selector*;
using Class = struct objc_class*;
using Method = struct objc_method*;
using IMP = void (*)();

SEL sel_registerName(const char* name);  // one selector per name
const char* sel_getName(SEL selector);
Method class_getInstanceMethod(Class cls, SEL name);  // null when the class has none
IMP class_replaceMethod(Class cls, SEL name, IMP imp, const char* types);
BOOL class_addMethod(Class cls, SEL name, IMP imp, const char* types);

namespace MacStandIn
{
    // The class of [[NSApplication sharedApplication] delegate]; null without a delegate.
    Class ApplicationDelegateClass();

    enum class DelegateKind { None, WithoutReopenMethod, WithReopenMethod };
    // A fresh delegate class of that kind (the default is none).
    void SetApplicationDelegate(DelegateKind kind);
    // How often the delegate's own reopen method (before any replacement) ran.
    int OriginalReopenCalls();

    // The user clicked the Dock icon: the delegate's applicationShouldHandleReopen:hasVisibleWindows:
    // runs, declared as a Boolean method of the receiver and the selector. False when there is none.
    bool ClickDockIcon(BOOL* answer = nullptr);
}

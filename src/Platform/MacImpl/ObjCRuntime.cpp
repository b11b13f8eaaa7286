/*
 * Keeps a table of named methods for one delegate class and lets callers look up, replace, add and
 * run them. Selectors are interned, so equal names give equal pointers and the method map can use
 * the pointer as its key. SetApplicationDelegate has to install a class before the class functions
 * have one to work on; ClickDockIcon then runs whatever implementation the table holds at that
 * moment. One mutex guards the class and the call count, another the selectors.
 */
#include "Platform/MacImpl/ObjCRuntime.h"

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

struct objc_selector
{
    std::string name;
};

struct objc_method
{
    IMP imp = nullptr;
    std::string types;
};

struct objc_class
{
    std::map<SEL, objc_method> methods;
};

namespace
{
    std::mutex g_runtimeMutex;
    std::unique_ptr<objc_class> g_delegateClass;  // guarded by g_runtimeMutex
    int g_originalReopenCalls = 0;
    const char* const c_reopen = "applicationShouldHandleReopen:hasVisibleWindows:";

    using BoolMethod = BOOL (*)(id, SEL);

    BOOL OriginalReopen(id, SEL)
    {
        std::lock_guard<std::mutex> lock(g_runtimeMutex);
        ++g_originalReopenCalls;
        return 1;
    }
}

SEL sel_registerName(const char* name)
{
    static std::mutex mutex;
    static auto* selectors = new std::map<std::string, std::unique_ptr<objc_selector>>();  // never destroyed
    std::lock_guard<std::mutex> lock(mutex);
    std::unique_ptr<objc_selector>& s = (*selectors)[name];
    if (!s)
        s.reset(new objc_selector{name});
    return s.get();
}

const char* sel_getName(SEL selector) { return selector->name.c_str(); }

// The pointer leads into the map's own entry. std::map keeps it valid when other methods are
// added, and a later replacement shows through it; it dies with the class when
// SetApplicationDelegate installs another.
Method class_getInstanceMethod(Class cls, SEL name)
{
    std::lock_guard<std::mutex> lock(g_runtimeMutex);
    const auto it = cls->methods.find(name);
    return it == cls->methods.end() ? nullptr : &it->second;
}

IMP class_replaceMethod(Class cls, SEL name, IMP imp, const char* types)
{
    std::lock_guard<std::mutex> lock(g_runtimeMutex);
    // Operator[] adds an empty entry for an unknown name, so a null previous implementation tells
    // an added method from a replaced one.
    objc_method& m = cls->methods[name];
    const IMP previous = m.imp;
    m.imp = imp;
    if (previous == nullptr)
        m.types = types;  // added: the types count; a replacement keeps the method's own
    return previous;
}

BOOL class_addMethod(Class cls, SEL name, IMP imp, const char* types)
{
    std::lock_guard<std::mutex> lock(g_runtimeMutex);
    if (cls->methods.count(name) != 0)
        return 0;
    cls->methods[name] = objc_method{imp, types};
    return 1;
}

Class MacStandIn::ApplicationDelegateClass()
{
    std::lock_guard<std::mutex> lock(g_runtimeMutex);
    return g_delegateClass.get();
}

void MacStandIn::SetApplicationDelegate(DelegateKind kind)
{
    std::unique_ptr<objc_class> cls;
    if (kind != DelegateKind::None)
        cls.reset(new objc_class());
    if (kind == DelegateKind::WithReopenMethod)
        cls->methods[sel_registerName(c_reopen)] = objc_method{reinterpret_cast<IMP>(&OriginalReopen), "c@:@c"};
    std::lock_guard<std::mutex> lock(g_runtimeMutex);
    g_delegateClass = std::move(cls);
    g_originalReopenCalls = 0;
}

int MacStandIn::OriginalReopenCalls()
{
    std::lock_guard<std::mutex> lock(g_runtimeMutex);
    return g_originalReopenCalls;
}

bool MacStandIn::ClickDockIcon(BOOL* answer)
{
    const SEL reopen = sel_registerName(c_reopen);
    IMP imp = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_runtimeMutex);
        if (!g_delegateClass)
            return false;
        const auto it = g_delegateClass->methods.find(reopen);
        if (it == g_delegateClass->methods.end())
            return false;
        // Only the pointer is taken under the lock. The call comes after it, because
        // OriginalReopen locks the same non-recursive mutex and would block here forever.
        imp = it->second.imp;
    }
    const BOOL result = reinterpret_cast<BoolMethod>(imp)(nullptr, reopen);
    if (answer != nullptr)
        *answer = result;
    return true;
}

#pragma once
// A stand-in for the SystemConfiguration dynamic store, with the same names and ownership rules:
// SCDynamicStoreCreate returns a store owned by the caller (CFRelease); a store attached to a
// dispatch queue calls its callout there whenever one of its notification keys changes.
// The "system" side is MacStandIn::ChangeDynamicStoreKeys, which tests use to report changes.
// Detaching a store (a NULL queue) from outside its queue waits for a callout that is running, so
// no callout starts or runs after the detach returns; from inside a callout it does not wait.

#include <string>
#include <vector>

#include "Platform/MacImpl/CoreFoundation.h"
#include "Platform/MacImpl/Dispatch.h"

namespace CFStandIn
{
    // An immutable array of strings (the only arrays the dynamic store deals in).
    class Array : public Object
    {
    public:
        explicit Array(std::vector<std::wstring> texts) : m_texts(std::move(texts)) {}
        const std::vector<std::wstring> m_texts;
    };
}

using CFArrayRef = const CFStandIn::Array*;

CFArrayRef CFArrayCreateWithTexts(const std::vector<std::wstring>& texts);  // owned by the caller
CFIndex CFArrayGetCount(CFArrayRef array);

typedef void (*SCDynamicStoreCallBack)(SCDynamicStoreRef store, CFArrayRef changedKeys, void* info);

struct SCDynamicStoreContext
{
    CFIndex version;
    void* info;
    const void* (*retain)(const void* info);
    void (*release)(const void* info);
    CFStringRef (*copyDescription)(const void* info);
};

SCDynamicStoreRef SCDynamicStoreCreate(CFAllocatorRef allocator, CFStringRef name, SCDynamicStoreCallBack callout,
                                       SCDynamicStoreContext* context);
// Keys are matched exactly, patterns as whole-text regular expressions; null arrays watch nothing.
Boolean SCDynamicStoreSetNotificationKeys(SCDynamicStoreRef store, CFArrayRef keys, CFArrayRef patterns);
Boolean SCDynamicStoreSetDispatchQueue(SCDynamicStoreRef store, dispatch_queue_t queue);

namespace MacStandIn
{
    // The system changed these keys: every attached store watching one of them is called on its
    // queue with the keys it watches. Returns how many stores were told.
    int ChangeDynamicStoreKeys(const std::vector<std::wstring>& keys);
    std::wstring DynamicStoreName(SCDynamicStoreRef store);

    // Tests only: called on a thread that detaches a store from outside its queue, once it is
    // about to wait there (a callout running on the queue ends only after this). Set while no
    // store is detached; an empty function removes it.
    void SetDetachWaitHookForTests(const boost::function<void ()>& hook);
}

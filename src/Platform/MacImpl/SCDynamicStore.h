#pragma once
// A SystemConfiguration dynamic store whose change callback runs a stored function, and the
// process-wide registry through which the system's callback finds its store.
//
// The store is registered under an opaque key from construction to destruction; the system is
// handed the key, never the pointer, so a change reported after the store went is ignored. The
// callback runs on the store's private serial queue, outside the registry's lock, so it may
// create stores or destroy its own. It is dropped only after the key has left the registry and
// the store was detached from its queue; destroyed from another thread, the store first waits
// for a callback that is running. No notification keys are set here: callers set them with
// SCDynamicStoreSetNotificationKeys on Get().

#include <memory>

#include <boost/function.hpp>

#include "Platform/MacImpl/CFObject.h"
#include "Platform/MacImpl/Dispatch.h"
#include "Platform/MacImpl/SystemConfiguration.h"
#include "Utils/SyncMap.h"

namespace MacSpec
{
    // Owns one dispatch queue reference.
    class DispatchQueue : boost::noncopyable
    {
    public:
        explicit DispatchQueue(dispatch_queue_t queue) : m_queue(queue) {}
        ~DispatchQueue();
        dispatch_queue_t Get() const { return m_queue; }

    private:
        dispatch_queue_t m_queue;
    };

    class SCDynamicStore : public CFRefBase<SCDynamicStoreRef>
    {
    public:
        explicit SCDynamicStore(const boost::function<void ()>& callback);
        ~SCDynamicStore() override;

        // The callback given to SystemConfiguration; 'info' carries the registry key.
        static void __DefCallback(SCDynamicStoreRef store, CFArrayRef changedKeys, void* info);

    private:
        std::unique_ptr<DispatchQueue> m_queue;
        boost::function<void ()> m_callback;
        Utils::SyncMap<SCDynamicStore*>::Key m_key;
    };

    std::unique_ptr<SCDynamicStore> CreateSCDynamicStore(const boost::function<void ()>& callback);

    // Created on first use, never destroyed; no size limit.
    Utils::SyncMap<SCDynamicStore*>& SCDynamicStoreSyncMapInstance();
}

/*
 * Ties a system store to a private queue and passes its change notices to a stored function. The
 * constructor registers the object first, then creates the store with the key as its context, and
 * attaches the queue last. Destruction detaches the store, releases the queue and then the store,
 * and lets the members go at the end.
 */
#include "Platform/MacImpl/SCDynamicStore.h"

MacSpec::DispatchQueue::~DispatchQueue()
{
    if (m_queue != nullptr)
        dispatch_release(m_queue);
}

Utils::SyncMap<MacSpec::SCDynamicStore*>& MacSpec::SCDynamicStoreSyncMapInstance()
{
    static auto* registry = new Utils::SyncMap<SCDynamicStore*>();  // never destroyed
    return *registry;
}

MacSpec::SCDynamicStore::SCDynamicStore(const boost::function<void ()>& callback)
    : CFRefBase(nullptr), m_callback(callback), m_key(SCDynamicStoreSyncMapInstance(), this)
{
    SCDynamicStoreContext context = {0, reinterpret_cast<void*>(m_key.Value()), nullptr, nullptr, nullptr};
    m_ref = SCDynamicStoreCreate(nullptr, CFSTR("Brivalto"), &SCDynamicStore::__DefCallback, &context);
    // A failed creation leaves a null reference and no queue, but the object still exists:
    // CreateSCDynamicStore returns a non-null pointer even then.
    if (IsNull())
        return;
    m_queue.reset(new DispatchQueue(dispatch_queue_create(nullptr, nullptr)));
    SCDynamicStoreSetDispatchQueue(Get(), m_queue->Get());
}

MacSpec::SCDynamicStore::~SCDynamicStore()
{
    if (!IsNull())
        SCDynamicStoreSetDispatchQueue(Get(), nullptr);
    m_queue.reset();
    if (!IsNull())
        CFRelease(m_ref);
    m_ref = nullptr;
    // Then the members: the key leaves the registry, the callback goes.
}

void MacSpec::SCDynamicStore::__DefCallback(SCDynamicStoreRef, CFArrayRef, void* info)
{
    boost::function<void ()> callback;
    {
        const Utils::SyncMap<SCDynamicStore*>::ValueLocker found(SCDynamicStoreSyncMapInstance(),
                                                                 reinterpret_cast<std::uintptr_t>(info));
        if (found.Empty())
            return;
        // The copy stays valid even if the call below destroys the store that holds the original.
        callback = found->m_callback;
    }
    if (callback)
        callback();
}

std::unique_ptr<MacSpec::SCDynamicStore> MacSpec::CreateSCDynamicStore(const boost::function<void ()>& callback)
{
    return std::unique_ptr<SCDynamicStore>(new SCDynamicStore(callback));
}

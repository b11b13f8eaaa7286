/*
 * Keeps dynamic stores in memory and delivers key changes to them on their dispatch queues.
 * ChangeDynamicStoreKeys filters the changed keys for each live store under one mutex and queues a
 * Callout that carries the store's id instead of its pointer; Callout looks the id up again before
 * it calls the client. Detaching takes the queue out under the mutex, then waits on that queue
 * with the mutex free, and destruction does the same after removing the store from the live map.
 * The mutex is not held while a client's callout runs.
 */
#include "Platform/MacImpl/SystemConfiguration.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>

#include <QRegularExpression>
#include <QString>

#include "ESS/ErrorsSubsystem.h"

namespace
{
    class Store : public CFStandIn::DynamicStore
    {
    public:
        Store(std::wstring name, SCDynamicStoreCallBack callout, const SCDynamicStoreContext* context);
        ~Store() override;

        // Ids count up and are not reused, so a callout left over from a destroyed store cannot
        // reach a new one that happens to get the same address.
        const std::uint64_t m_id;
        const std::wstring m_name;
        const SCDynamicStoreCallBack m_callout;
        // Handed back to the callout as given. The context's retain and release are not called, so
        // the client keeps the object alive while callouts can come.
        void* const m_info;
        // Guarded by the stores' mutex:
        std::vector<std::wstring> m_keys, m_patterns;
        dispatch_queue_t m_queue = nullptr;  // one reference held while attached
    };

    // Not recursive: code that holds it must not call NextId or Detach, which lock it themselves.
    std::mutex g_storesMutex;
    std::uint64_t g_lastId = 0;
    boost::function<void ()> g_detachWaitHook;  // guarded by the stores' mutex; tests only

    // Live stores by id: a queued callout finds its store here or knows it is gone.
    std::map<std::uint64_t, Store*>& LiveStores()
    {
        static auto* stores = new std::map<std::uint64_t, Store*>();  // never destroyed
        return *stores;
    }

    std::uint64_t NextId()
    {
        std::lock_guard<std::mutex> lock(g_storesMutex);
        return ++g_lastId;
    }

    Store* Mutable(SCDynamicStoreRef store)
    {
        ESS_ASSERT(store != nullptr);
        return const_cast<Store*>(static_cast<const Store*>(store));
    }

    // Takes the store off its queue; a callout running elsewhere ends first.
    void Detach(Store* store)
    {
        dispatch_queue_t old = nullptr;
        boost::function<void ()> waitHook;
        {
            std::lock_guard<std::mutex> lock(g_storesMutex);
            // Taking the queue out in one locked step means that of two detaches only one gets the
            // reference to release; the other finds null and returns.
            std::swap(old, store->m_queue);
            waitHook = g_detachWaitHook;
        }
        if (old == nullptr)
            return;
        // The empty block makes this thread wait for its turn behind a running callout. The mutex
        // must be free here: Callout locks it to find its store, so waiting with it held would
        // deadlock.
        MacStandIn::DispatchSync(old, []() {}, waitHook);
        dispatch_release(old);
    }

    // NextId locks and frees the mutex in the initializer list, before the body locks it again to
    // publish the finished store.
    Store::Store(std::wstring name, SCDynamicStoreCallBack callout, const SCDynamicStoreContext* context)
        : m_id(NextId()), m_name(std::move(name)), m_callout(callout),
          m_info(context != nullptr ? context->info : nullptr)
    {
        std::lock_guard<std::mutex> lock(g_storesMutex);
        LiveStores().emplace(m_id, this);
    }

    Store::~Store()
    {
        {
            std::lock_guard<std::mutex> lock(g_storesMutex);
            // Removed from the map before the detach: callouts still queued then find no store,
            // and one that has already found it is waited for while the members still exist.
            LiveStores().erase(m_id);
        }
        Detach(this);
    }

    std::vector<std::wstring> Texts(CFArrayRef array)
    {
        return array != nullptr ? array->m_texts : std::vector<std::wstring>();
    }

    // The whole key has to match: "a.c" accepts "abc" but not "xabc". An invalid pattern matches
    // nothing.
    bool MatchesPattern(const std::wstring& pattern, const std::wstring& key)
    {
        const QRegularExpression re(QRegularExpression::anchoredPattern(QString::fromStdWString(pattern)));
        return re.match(QString::fromStdWString(key)).hasMatch();
    }

    // The watched keys among the changed ones (the stores' mutex is held).
    std::vector<std::wstring> Watched(const Store& store, const std::vector<std::wstring>& changed)
    {
        std::vector<std::wstring> hits;
        for (const std::wstring& key : changed)
        {
            bool hit = std::find(store.m_keys.begin(), store.m_keys.end(), key) != store.m_keys.end();
            // Patterns are tried only when no exact key matched, and the loop ends at the first
            // match, so a key that fits several patterns is still added once.
            for (std::size_t i = 0; !hit && i < store.m_patterns.size(); ++i)
                hit = MatchesPattern(store.m_patterns[i], key);
            if (hit)
                hits.push_back(key);
        }
        return hits;
    }

    // Runs on the queue the store was attached to when the change came.
    void Callout(std::uint64_t id, dispatch_queue_t queue, CFArrayRef keys)
    {
        Store* store = nullptr;
        {
            std::lock_guard<std::mutex> lock(g_storesMutex);
            const auto it = LiveStores().find(id);
            // A store that was detached or moved to another queue after the change was reported is
            // passed over, though its id is still live.
            if (it != LiveStores().end() && it->second->m_queue == queue)
                store = it->second;
        }
        // The mutex is free again by now, so the callout may change the store's keys or detach it.
        if (store != nullptr && store->m_callout != nullptr)
            store->m_callout(store, keys, store->m_info);  // store stays until this returns
        // Drops the reference made in ChangeDynamicStoreKeys, also when the store is gone and
        // nobody was called.
        CFRelease(keys);
    }
}

CFArrayRef CFArrayCreateWithTexts(const std::vector<std::wstring>& texts) { return new CFStandIn::Array(texts); }

CFIndex CFArrayGetCount(CFArrayRef array)
{
    ESS_ASSERT(array != nullptr);
    return static_cast<CFIndex>(array->m_texts.size());
}

SCDynamicStoreRef SCDynamicStoreCreate(CFAllocatorRef, CFStringRef name, SCDynamicStoreCallBack callout,
                                       SCDynamicStoreContext* context)
{
    return new Store(CFStandIn::Text(name), callout, context);
}

Boolean SCDynamicStoreSetNotificationKeys(SCDynamicStoreRef store, CFArrayRef keys, CFArrayRef patterns)
{
    Store* s = Mutable(store);
    std::lock_guard<std::mutex> lock(g_storesMutex);
    s->m_keys = Texts(keys);
    s->m_patterns = Texts(patterns);
    return true;
}

Boolean SCDynamicStoreSetDispatchQueue(SCDynamicStoreRef store, dispatch_queue_t queue)
{
    Store* s = Mutable(store);
    if (queue == nullptr)
    {
        // Comes before the lock below because Detach takes the same mutex.
        Detach(s);
        return true;
    }
    std::lock_guard<std::mutex> lock(g_storesMutex);
    // Moving to another queue takes a detach first; a refused call leaves the present queue and
    // its reference as they were.
    if (s->m_queue != nullptr)
        return false;  // already attached
    dispatch_retain(queue);
    s->m_queue = queue;
    return true;
}

int MacStandIn::ChangeDynamicStoreKeys(const std::vector<std::wstring>& keys)
{
    std::lock_guard<std::mutex> lock(g_storesMutex);
    int told = 0;
    for (const auto& entry : LiveStores())
    {
        const Store& s = *entry.second;
        const std::vector<std::wstring> hits = Watched(s, keys);
        // Only attached stores with at least one hit count. If two attached stores watch "a" and a
        // third watches "b", a change of "a" returns 2.
        if (s.m_queue == nullptr || hits.empty())
            continue;
        // The block captures the id and not the store, which may be destroyed before the block
        // runs.
        const std::uint64_t id = s.m_id;
        dispatch_queue_t queue = s.m_queue;
        // Each store gets its own array, whose single reference passes to the queued Callout.
        CFArrayRef changed = CFArrayCreateWithTexts(hits);
        DispatchAsync(queue, [id, queue, changed]() { Callout(id, queue, changed); });
        ++told;
    }
    return told;
}

std::wstring MacStandIn::DynamicStoreName(SCDynamicStoreRef store) { return Mutable(store)->m_name; }

void MacStandIn::SetDetachWaitHookForTests(const boost::function<void ()>& hook)
{
    std::lock_guard<std::mutex> lock(g_storesMutex);
    g_detachWaitHook = hook;
}

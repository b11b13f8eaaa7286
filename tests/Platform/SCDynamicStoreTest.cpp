/*
 * Checks the life of a store made by CreateSCDynamicStore and of the callback given to it. Watch
 * sets the keys of interest, ChangeDynamicStoreKeys reports a change and returns 1 where the store
 * is notified and 0 where it is not, and the callback then runs on another thread. Gates carry its
 * progress back to the test. The native callback gets a registry key as its context, so
 * registration, running callbacks and destruction have to stay in step.
 */
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "Platform/MacImpl/SCDynamicStore.h"
#include "TestSupport/WaitHelpers.h"

namespace
{
    const std::wstring c_key = L"State:/Network/Global/IPv4";

    void Watch(const MacSpec::SCDynamicStore& store, const std::wstring& key)
    {
        CFArrayRef keys = CFArrayCreateWithTexts({key});
        SCDynamicStoreSetNotificationKeys(store.Get(), keys, nullptr);
        // The array is released as soon as it is set, so the store must keep for itself whatever
        // it needs of it.
        CFRelease(keys);
    }
}

TEST(SCDynamicStoreTest, TheCallbackRunsOnTheStoresQueueForAWatchedKey)
{
    TestSupport::Gate called;
    // Written before the gate opens and read after Wait has returned, so it needs no lock of its
    // own.
    std::thread::id callbackThread;
    std::unique_ptr<MacSpec::SCDynamicStore> store = MacSpec::CreateSCDynamicStore([&]() {
        callbackThread = std::this_thread::get_id();
        called.Open();
    });
    ASSERT_FALSE(store->IsNull());
    EXPECT_EQ(MacStandIn::DynamicStoreName(store->Get()), L"Brivalto");

    EXPECT_EQ(MacStandIn::ChangeDynamicStoreKeys({c_key}), 0);  // no keys set: nothing reported
    Watch(*store, c_key);
    EXPECT_EQ(MacStandIn::ChangeDynamicStoreKeys({L"State:/Other"}), 0);
    EXPECT_EQ(MacStandIn::ChangeDynamicStoreKeys({c_key}), 1);
    ASSERT_TRUE(called.Wait());
    EXPECT_NE(callbackThread, std::this_thread::get_id());
}

TEST(SCDynamicStoreTest, ARegistrationLastsAsLongAsTheStore)
{
    Utils::SyncMap<MacSpec::SCDynamicStore*>& registry = MacSpec::SCDynamicStoreSyncMapInstance();
    // Sizes are compared with this count, because the registry is shared and may hold other
    // entries.
    const std::size_t before = registry.Size();
    std::unique_ptr<MacSpec::SCDynamicStore> store = MacSpec::CreateSCDynamicStore({});
    EXPECT_EQ(registry.Size(), before + 1);
    store.reset();
    EXPECT_EQ(registry.Size(), before);
}

TEST(SCDynamicStoreTest, ACallbackForAKeyThatLeftTheRegistryDoesNothing)
{
    int calls = 0;
    std::uintptr_t key = 0;
    {
        // The registry key of a store, learnt through the stand-in's callout context.
        Utils::SyncMap<MacSpec::SCDynamicStore*>& registry = MacSpec::SCDynamicStoreSyncMapInstance();
        std::unique_ptr<MacSpec::SCDynamicStore> store = MacSpec::CreateSCDynamicStore([&calls]() { ++calls; });
        key = registry.AddValue(store.get());  // a second key for the same store, then dropped
        MacSpec::SCDynamicStore::__DefCallback(store->Get(), nullptr, reinterpret_cast<void*>(key));
        EXPECT_EQ(calls, 1);
        registry.RemoveKeyValue(key);
    }
    // Neither the key nor the store exists any more. The callback has to look the number up and
    // give up when it is not found; the count stays 1.
    MacSpec::SCDynamicStore::__DefCallback(nullptr, nullptr, reinterpret_cast<void*>(key));
    EXPECT_EQ(calls, 1);
}

TEST(SCDynamicStoreTest, DestroyingWaitsForARunningCallbackAndEndsTheReports)
{
    TestSupport::Gate inCallback, release;
    std::atomic<bool> finished{false};
    std::unique_ptr<MacSpec::SCDynamicStore> store = MacSpec::CreateSCDynamicStore([&]() {
        inCallback.Open();
        release.Wait();
        finished = true;
    });
    Watch(*store, c_key);
    ASSERT_EQ(MacStandIn::ChangeDynamicStoreKeys({c_key}), 1);
    ASSERT_TRUE(inCallback.Wait());

    // The callback ends only once the destroyer waits for it.
    TestSupport::Gate destroyerWaits;
    // Set before the destroyer starts, so that its wait cannot be missed.
    MacStandIn::SetDetachWaitHookForTests([&destroyerWaits]() { destroyerWaits.Open(); });
    bool finishedFirst = false;
    std::thread destroyer([&]() {
        store.reset();
        // Read right after the reset: true only if the reset came back after the callback had set
        // it.
        finishedFirst = finished;
    });
    // Kept and checked after the join: a fatal assertion here would leave the test with a joinable
    // thread, whose destructor ends the process.
    const bool waited = destroyerWaits.Wait();
    release.Open();
    destroyer.join();
    MacStandIn::SetDetachWaitHookForTests({});
    EXPECT_TRUE(waited);
    EXPECT_TRUE(finishedFirst);
    EXPECT_EQ(MacStandIn::ChangeDynamicStoreKeys({c_key}), 0);
}

TEST(SCDynamicStoreTest, ACallbackMayDestroyItsOwnStoreAndMakeAnother)
{
    TestSupport::Gate done;
    std::unique_ptr<MacSpec::SCDynamicStore> store, replacement;
    store = MacSpec::CreateSCDynamicStore([&]() {
        replacement = MacSpec::CreateSCDynamicStore({});
        // A reset that waited for the running callback, as in the test above, would here wait for
        // itself. The lambda still uses its captures afterwards, so the callable must outlive the
        // store until it returns.
        store.reset();
        done.Open();
    });
    Watch(*store, c_key);
    ASSERT_EQ(MacStandIn::ChangeDynamicStoreKeys({c_key}), 1);
    ASSERT_TRUE(done.Wait());
    EXPECT_EQ(store, nullptr);
    EXPECT_NE(replacement, nullptr);
}

TEST(SCDynamicStoreTest, PatternsMatchWholeKeys)
{
    TestSupport::Gate called;
    std::unique_ptr<MacSpec::SCDynamicStore> store = MacSpec::CreateSCDynamicStore([&]() { called.Open(); });
    // The .* stands for en0 here. A match of the beginning is not enough: AirPortX must be refused
    // although AirPort is its prefix.
    CFArrayRef patterns = CFArrayCreateWithTexts({L"State:/Network/Interface/.*/AirPort"});
    SCDynamicStoreSetNotificationKeys(store->Get(), nullptr, patterns);
    CFRelease(patterns);
    EXPECT_EQ(MacStandIn::ChangeDynamicStoreKeys({L"State:/Network/Interface/en0/AirPortX"}), 0);
    EXPECT_EQ(MacStandIn::ChangeDynamicStoreKeys({L"State:/Network/Interface/en0/AirPort"}), 1);
    EXPECT_TRUE(called.Wait());
}

/*
 * Pins a map that hands out numeric keys for stored pointers and finds the pointers again by key.
 * A value is added directly or through a Key object that removes it when it ends, and is read
 * through a ValueLocker, which is empty for a key no longer registered. Keys carry a tag that is
 * checked before any lookup.
 */
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "FatalText.h"
#include "Utils/SyncMap.h"

using TestUtils::Fatal;

namespace
{
    struct Store
    {
        int id;
    };

    using Map = Utils::SyncMap<Store*>;
}

TEST(SyncMapTest, KeysAreTaggedDistinctAndFindTheirValues)
{
    Map map;
    Store a{1}, b{2};
    const Map::KeyValue ka = map.AddValue(&a);
    const Map::KeyValue kb = map.AddValue(&b);
    EXPECT_NE(ka, kb);
    for (Map::KeyValue k : {ka, kb})
    {
        EXPECT_NE(0u, k);
        // The top byte is the tag and the lower 24 bits are the counter.
        EXPECT_EQ(0xA3u, (k >> 24) & 0xFF);
        EXPECT_TRUE(Map::KeyIsValid(k));
    }
    {
        Map::ValueLocker found(map, kb);
        ASSERT_FALSE(found.Empty());
        EXPECT_EQ(2, found->id);
        EXPECT_EQ(2, (*found).id);
    }
    map.RemoveKeyValue(kb);
    Map::ValueLocker gone(map, kb);
    EXPECT_TRUE(gone.Empty());
}

TEST(SyncMapTest, KeyObjectRegistersForItsLifetime)
{
    Map map;
    Store s{7};
    Map::KeyValue key = 0;
    {
        Map::Key registration(map, &s);
        key = registration.Value();
        EXPECT_EQ(1u, map.Size());
        // The locker is a temporary and is gone before the registration ends.
        EXPECT_EQ(&s, Map::ValueLocker(map, key).Value());
    }
    EXPECT_EQ(0u, map.Size());
    EXPECT_TRUE(Map::ValueLocker(map, key).Empty());
}

TEST(SyncMapTest, CounterWrapSkipsKeysStillInUse)
{
    Map map;
    Store s{1};
    const Map::KeyValue first = map.AddValue(&s);  // counter 1
    // 0xFFFFFF is the largest 24-bit counter. After the wrap to 0, counter 1 still belongs to the
    // first key, so the following key takes 2.
    map.SetCounterForTests(0xFFFFFF);               // the next key wraps to counter 0, then 1
    const Map::KeyValue wrapped = map.AddValue(&s);
    const Map::KeyValue next = map.AddValue(&s);
    EXPECT_EQ(0xA3000000u, wrapped);  // never 0 even when the counter part is
    EXPECT_NE(first, next);
    EXPECT_EQ(0xA3000002u, next);
}

TEST(SyncMapTest, ConcurrentRegistrationsGetUniqueKeys)
{
    Map map;
    Store s{1};
    std::vector<std::vector<Map::KeyValue>> keys(4);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < keys.size(); ++t)
    {
        // Each thread appends to its own vector and the outer one no longer grows, so just the map
        // is shared. The index is captured by value because the loop goes on changing it.
        threads.emplace_back([&map, &s, &keys, t]()
            {
                for (int i = 0; i < 500; ++i)
                    keys[t].push_back(map.AddValue(&s));
            });
    }
    for (auto& t : threads)
        t.join();
    std::set<Map::KeyValue> all;
    for (const auto& v : keys)
        all.insert(v.begin(), v.end());
    EXPECT_EQ(2000u, all.size());
}

TEST(SyncMapDeathTest, BrokenContracts)
{
    Map map;
    Store s{1};
    EXPECT_DEATH(map.RemoveKeyValue(0x12345678), Fatal("KeyIsValid\\(key\\)"));
    EXPECT_DEATH(Map::ValueLocker(map, 5), Fatal("KeyIsValid\\(key\\)"));
    // This key has the right tag but was never added. Removing it is fatal, while a locker on it
    // is merely empty and fails when dereferenced.
    EXPECT_DEATH(map.RemoveKeyValue(0xA3000077), Fatal("i != m_map.end\\(\\)"));
    EXPECT_DEATH(Map::ValueLocker(map, 0xA3000077)->id, Fatal("!Empty\\(\\)"));
    // With a limit of 1 the first add passes (0 < 1) and the second does not (1 < 1).
    EXPECT_DEATH(
        {
            Map limited(1);
            limited.AddValue(&s);
            limited.AddValue(&s);
        },
        Fatal("m_map.size\\(\\) < \\*m_maxSize"));
}

// The packet buffers an engine reuses: a buffer comes back only when nobody else holds it, in ring
// order, and a packet that does not fit or finds its buffer held gets one of its own.
#include <gtest/gtest.h>

#include <thread>

#include "SessTranspLayer/StlBufferPool.h"

using SessTranspLayer::StlBufferPool;

TEST(StlBufferPoolTest, ABufferComesBackOnlyWhenNoOneElseHoldsIt)
{
    StlBufferPool pool(2, 100);
    Utils::ByteArray held0 = pool.Take(10);
    EXPECT_EQ(10u, held0.Size());
    EXPECT_EQ(100u, held0.Capacity());
    Utils::ByteArray held1 = pool.Take(100);

    // Both held: the next packet gets a buffer of its own, exactly its size.
    Utils::ByteArray own = pool.Take(20);
    EXPECT_EQ(20u, own.Capacity());
    EXPECT_FALSE(own.SharesBufferWith(held0) || own.SharesBufferWith(held1));
    own = Utils::ByteArray();

    // The first let go: it is the next one, resized, and not shared until copied out.
    const Platform::byte* first = held0.GetData();
    held0 = Utils::ByteArray();
    Utils::ByteArray& again = pool.Take(50);
    EXPECT_EQ(first, again.GetData());
    EXPECT_EQ(50u, again.Size());
    EXPECT_FALSE(again.IsShared());
    held0 = again;
    EXPECT_TRUE(held0.IsShared());

    // Larger than the buffers: a buffer of its own, whatever is free.
    held1 = Utils::ByteArray();
    EXPECT_EQ(101u, pool.Take(101).Capacity());
    EXPECT_EQ(100u, pool.Take(1).Capacity());
}

TEST(StlBufferPoolTest, ABufferLetGoOnAnotherThreadIsReusedUnchanged)
{
    StlBufferPool pool(1, 64);
    Utils::ByteArray& slot = pool.Take(4);
    slot.GetDataForWrite()[0] = 'a';  // written while no one else holds it, then copied out
    const Platform::byte* bytes = slot.GetData();
    Utils::ByteArray copy = slot;
    std::thread reader([held = std::move(copy)]() mutable {
        EXPECT_EQ('a', held.GetData()[0]);
        held = Utils::ByteArray();
    });
    reader.join();
    EXPECT_EQ(bytes, pool.Take(8).GetData());
}

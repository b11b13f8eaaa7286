// Reused array buffers: a buffer comes back only when nobody else holds it (an array or a slice),
// in ring order, and an array that does not fit or finds its buffer held gets one of its own.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "Utils/ByteArrayPool.h"

using Utils::ByteArrayPool;

namespace
{
    // Makes an array of 'size' bytes, each 'value'; checks it was not shared while written.
    Utils::ByteArray Make(ByteArrayPool& pool, std::size_t size, char value = 'x')
    {
        return pool.Make(size, [&](Utils::ByteArray& out) {
            EXPECT_FALSE(out.IsShared());
            EXPECT_EQ(size, out.Size());
            for (std::size_t i = 0; i < size; ++i)
                out.GetDataForWrite()[i] = static_cast<Platform::byte>(value);
        });
    }
}

TEST(ByteArrayPoolTest, ABufferComesBackOnlyWhenNoOneElseHoldsIt)
{
    ByteArrayPool pool(2, 100);
    Utils::ByteArray held0 = Make(pool, 10, 'a');
    EXPECT_EQ(std::string(10, 'a'), Utils::ByteArrayToString(held0));
    EXPECT_EQ(100u, held0.Capacity());
    Utils::ByteArray held1 = Make(pool, 100);

    // Both held: the next packet gets a buffer of its own, exactly its size, that the pool keeps no
    // reference to.
    Utils::ByteArray own = Make(pool, 20);
    EXPECT_EQ(20u, own.Capacity());
    EXPECT_FALSE(own.IsShared());

    // The first let go: its turn comes after the second's (still held, passed over), resized.
    const Platform::byte* first = held0.GetData();
    held0 = Utils::ByteArray();
    EXPECT_FALSE(Make(pool, 50).SharesBufferWith(held1));
    held0 = Make(pool, 50, 'b');
    EXPECT_EQ(first, held0.GetData());
    EXPECT_EQ(std::string(50, 'b'), Utils::ByteArrayToString(held0));
    EXPECT_TRUE(held0.IsShared());  // with the pool

    // Larger than the buffers: a buffer of its own, whatever is free.
    held1 = Utils::ByteArray();
    EXPECT_EQ(101u, Make(pool, 101).Capacity());
    EXPECT_EQ(100u, Make(pool, 1).Capacity());
}

TEST(ByteArrayPoolTest, ABufferLetGoOnAnotherThreadIsReusedUnchanged)
{
    ByteArrayPool pool(1, 64);
    Utils::ByteArray sent = Make(pool, 4, 'a');
    const Platform::byte* bytes = sent.GetData();
    std::thread reader([held = std::move(sent)]() mutable {
        EXPECT_EQ(std::string(4, 'a'), Utils::ByteArrayToString(held));
        held = Utils::ByteArray();
    });
    reader.join();
    const Utils::ByteArray again = Make(pool, 8, 'b');
    EXPECT_EQ(bytes, again.GetData());
    EXPECT_EQ(std::string(8, 'b'), Utils::ByteArrayToString(again));
}

TEST(ByteArrayPoolTest, ASliceHoldsItsBufferAndCopiesKeepTheAskedCapacity)
{
    ByteArrayPool pool(1, 64);
    Utils::ByteArray whole = pool.Copy("abcdef", 6);
    const Utils::ByteArray view = whole.Slice(1, 2);
    whole = Utils::ByteArray();

    // The slice still reads the buffer: the copy gets one of its own, of the capacity asked for.
    const Utils::ByteArray other = pool.Copy("xyz", 3, 40);
    EXPECT_FALSE(other.SharesBufferWith(view));
    EXPECT_EQ(40u, other.Capacity());
    EXPECT_EQ("bc", Utils::ByteArrayToString(view));
    EXPECT_EQ("xyz", Utils::ByteArrayToString(other));
}

TEST(ByteArrayPoolTest, KeepsAtMostItsCountOfBuffers)
{
    // Every array is let go at once: the ring's buffers serve them all in turn, so no more than
    // the pool's count of distinct buffers is ever seen.
    ByteArrayPool pool(3, 16);
    std::set<const Platform::byte*> seen;
    for (int i = 0; i < 20; ++i)
        seen.insert(Make(pool, 1 + i % 16).GetData());
    EXPECT_EQ(3u, seen.size());
}

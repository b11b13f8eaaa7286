// The packet buffers an engine reuses: a buffer comes back only when nobody else holds it, in ring
// order, and a packet that does not fit or finds its buffer held gets one of its own.
#include <gtest/gtest.h>

#include <thread>

#include "SessTranspLayer/StlBufferPool.h"

using SessTranspLayer::StlBufferPool;

namespace
{
    // Makes an array of 'size' bytes, each 'value'; checks it was not shared while written.
    Utils::ByteArray Make(StlBufferPool& pool, std::size_t size, char value = 'x')
    {
        return pool.Make(size, [&](Utils::ByteArray& out) {
            EXPECT_FALSE(out.IsShared());
            EXPECT_EQ(size, out.Size());
            for (std::size_t i = 0; i < size; ++i)
                out.GetDataForWrite()[i] = static_cast<Platform::byte>(value);
        });
    }
}

TEST(StlBufferPoolTest, ABufferComesBackOnlyWhenNoOneElseHoldsIt)
{
    StlBufferPool pool(2, 100);
    Utils::ByteArray held0 = Make(pool, 10, 'a');
    EXPECT_EQ(std::string(10, 'a'), Utils::ByteArrayToString(held0));
    EXPECT_EQ(100u, held0.Capacity());
    Utils::ByteArray held1 = Make(pool, 100);

    // Both held: the next packet gets a buffer of its own, exactly its size, that the pool keeps no
    // reference to.
    Utils::ByteArray own = Make(pool, 20);
    EXPECT_EQ(20u, own.Capacity());
    EXPECT_FALSE(own.IsShared());

    // The first let go: it is the next one, resized.
    const Platform::byte* first = held0.GetData();
    held0 = Utils::ByteArray();
    held0 = Make(pool, 50, 'b');
    EXPECT_EQ(first, held0.GetData());
    EXPECT_EQ(std::string(50, 'b'), Utils::ByteArrayToString(held0));
    EXPECT_TRUE(held0.IsShared());  // with the pool

    // Larger than the buffers: a buffer of its own, whatever is free.
    held1 = Utils::ByteArray();
    EXPECT_EQ(101u, Make(pool, 101).Capacity());
    EXPECT_EQ(100u, Make(pool, 1).Capacity());
}

TEST(StlBufferPoolTest, ABufferLetGoOnAnotherThreadIsReusedUnchanged)
{
    StlBufferPool pool(1, 64);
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

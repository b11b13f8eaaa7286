// The driver's send list keeps the items of completed writes for reuse: a write's bytes are never
// those of a write still under way, and no more than the spare bound of items is kept.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "VMware/Client/SendList.h"
#include "VMware/Shared/Constants.h"

using VMware::Client::SendList;

namespace
{
    Utils::ByteArray Bytes(std::size_t size, Platform::byte value)
    {
        return Utils::ByteArray(size, value, 0);
    }

    const VdiCommon::SendResFn c_none = [](const VdiCommon::SendDataRes&) {};

    bool AllAre(const void* address, std::size_t size, Platform::byte value)
    {
        const auto* p = static_cast<const Platform::byte*>(address);
        for (std::size_t i = 0; i < size; ++i)
            if (p[i] != value)
                return false;
        return true;
    }
}

TEST(SendListTest, ACompletedWritesBufferCarriesTheNextWriteAndOnlyThen)
{
    SendList list;
    const Utils::ByteArray a = Bytes(1600, 1);
    void* first = list.TryPut(a, c_none, 7).m_address;
    void* second = list.TryPut(Bytes(10, 2), c_none, 7).m_address;
    // Both under way: two buffers, neither the caller's.
    ASSERT_NE(first, second);
    EXPECT_NE(static_cast<const void*>(a.GetData()), first);

    const auto taken = list.Take(first);
    ASSERT_TRUE(taken);
    EXPECT_EQ(7u, taken->m_senderId);
    EXPECT_TRUE(taken->m_callback);
    EXPECT_EQ(1u, list.Spare());

    // The next write gets the completed write's buffer; the one under way keeps its bytes.
    void* third = list.TryPut(Bytes(1600, 3), c_none, 8).m_address;
    EXPECT_EQ(first, third);
    EXPECT_TRUE(AllAre(third, 1600, 3));
    EXPECT_TRUE(AllAre(second, 10, 2));
    EXPECT_TRUE(AllAre(a.GetData(), 1600, 1));
    EXPECT_EQ(0u, list.Spare());
    EXPECT_EQ(2u, list.Size());
    EXPECT_FALSE(list.Take(a.GetData()));  // not an item's address
}

TEST(SendListTest, KeepsAtMostTheSpareBound)
{
    SendList list;
    std::vector<void*> addresses;
    for (std::size_t i = 0; i < SendList::c_spareItems + 10; ++i)
        addresses.push_back(list.TryPut(Bytes(100, 4), c_none, 1).m_address);
    for (void* address : addresses)
        ASSERT_TRUE(list.Take(address));
    EXPECT_TRUE(list.Empty());
    EXPECT_EQ(SendList::c_spareItems, list.Spare());

    // Writes that come again reuse the kept buffers, each once while under way.
    std::set<void*> again;
    for (std::size_t i = 0; i < SendList::c_spareItems; ++i)
        again.insert(list.TryPut(Bytes(100, 5), c_none, 1).m_address);
    EXPECT_EQ(SendList::c_spareItems, again.size());
    EXPECT_EQ(0u, list.Spare());
    list.Clear();
    EXPECT_EQ(0u, list.Spare());
}

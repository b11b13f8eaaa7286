// The zombie detector: life, copies, use after destruction and byte copies.

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include <gtest/gtest.h>

#include "Utils/ZombieDetector.h"

using Utils::ZombieDetector;

namespace
{
    // Raw storage for a detector whose lifetime the test controls.
    struct Storage
    {
        // Aligned and sized for a detector, but none is constructed or destroyed here; the user
        // does both by hand.
        alignas(ZombieDetector) unsigned char bytes[sizeof(ZombieDetector)];
        // Meaningful only once the bytes hold a detector, whether constructed in place or copied
        // in.
        ZombieDetector* Get() { return reinterpret_cast<ZombieDetector*>(bytes); }
    };
}

TEST(ZombieDetectorTest, NewAndCopiedDetectorsAreAlive)
{
    const ZombieDetector d("owner");
    EXPECT_TRUE(d.Alive());
    d.AssertAlive("entry");

    const ZombieDetector copy(d);
    EXPECT_TRUE(copy.Alive());
    ZombieDetector assigned;
    assigned = copy;
    EXPECT_TRUE(assigned.Alive());
    // Self-assignment must not give up the block the detector still depends on.
    assigned = assigned;
    EXPECT_TRUE(assigned.Alive());
    EXPECT_EQ("ZombieDetector collisions 0", Utils::ZombieDetectorStats());
}

TEST(ZombieDetectorTest, CopiesHaveBlocksOfTheirOwn)
{
    auto source = std::make_unique<ZombieDetector>("source");
    const ZombieDetector copy(*source);
    ZombieDetector assigned;
    assigned = *source;
    // Destroys the original first. If a copy shared its block, the copy would now be reported
    // dead.
    source.reset();
    EXPECT_TRUE(copy.Alive());
    EXPECT_TRUE(assigned.Alive());
}

TEST(ZombieDetectorTest, BlocksAreCheckedInOrder)
{
    const ZombieDetector d;
    std::string reason;
    EXPECT_FALSE(d.ValidateBlock(nullptr, &reason));
    EXPECT_EQ("Null memory block", reason);

    // A fresh block belongs to nobody; Capture makes it valid for one detector, and Validate for
    // another then fails on the owner.
    ZombieDetector::MemBlock block;
    EXPECT_FALSE(block.Validate(&d, &reason));
    EXPECT_EQ("Not captured!", reason);
    EXPECT_TRUE(block.Capture(&d));
    EXPECT_TRUE(block.Validate(&d, &reason));
    const ZombieDetector other;
    EXPECT_FALSE(block.Validate(&other, &reason));
    EXPECT_EQ("Different owner", reason);
    // The owner still matches here, so the signature alone causes the failure.
    block.m_alive = 1;
    EXPECT_FALSE(block.Validate(&d, &reason));
    EXPECT_EQ("Bad alive signature", reason);
    // Both signatures are now wrong and the header's is the one reported, which shows that it is
    // checked before the alive signature.
    block.m_header = 2;
    EXPECT_FALSE(block.Validate(&d, &reason));
    EXPECT_EQ("Bad header signature", reason);

    // A block that already names this detector as its owner is refused.
    ZombieDetector::MemBlock stale;
    stale.m_owner = &d;
    EXPECT_FALSE(stale.Capture(&d));
}

TEST(ZombieDetectorDeathTest, UseAfterDestructionIsReported)
{
    // Placement new separates the detector's life from its storage: the destructor runs while the
    // bytes stay in place for AssertAlive to examine. The report names a null block but still has
    // the constructor's text.
    EXPECT_DEATH(
        {
            Storage raw;
            ZombieDetector* d = new (raw.bytes) ZombieDetector("MyOwner ctor");
            d->~ZombieDetector();
            d->AssertAlive("MyOwner::Send");
        },
        ">>>\nZombie detected! MemInfo: Null memory block; Ctor Info: MyOwner ctor; Assert Info: MyOwner::Send\n<<<");
    // Without texts the report leaves out the Ctor Info and Assert Info parts together with their
    // separators.
    EXPECT_DEATH(
        {
            Storage raw;
            ZombieDetector* d = new (raw.bytes) ZombieDetector();
            d->~ZombieDetector();
            d->AssertAlive();
        },
        ">>>\nZombie detected! MemInfo: Null memory block\n<<<");
}

TEST(ZombieDetectorDeathTest, ByteCopyIsADifferentOwner)
{
    // A byte copy bypasses the copy constructor, so it takes over the block of 'd' instead of
    // capturing its own. The block still names the address of 'd' as owner, which differs from the
    // address of the copy, while the text "src" came along with the bytes.
    EXPECT_DEATH(
        {
            const ZombieDetector d("src");
            Storage raw;
            std::memcpy(raw.bytes, &d, sizeof(ZombieDetector));
            raw.Get()->AssertAlive("copy");
        },
        ">>>\nZombie detected! MemInfo: Different owner; Ctor Info: src; Assert Info: copy\n<<<");
}

/*
 * Ties each detector to a heap block of its own and later checks that the tie still holds. Both
 * constructors and assignment go through Init, which stamps a new block with the detector's
 * address and notes the block's address in inverted form. Alive and AssertAlive share
 * ValidateBlock, which tests the pointer itself before Validate reads through it. The first failed
 * test supplies the reason, which Alive discards and AssertAlive puts into its fatal text.
 */
#include "Utils/ZombieDetector.h"

#include <memory>
#include <vector>

#include "ESS/ErrorsSubsystem.h"
#include "Utils/AtomicInt.h"

namespace Utils
{
    namespace
    {
        AtomicInt g_ptrCollisions;

        constexpr int c_collisionLimit = 32;

        bool Fail(std::string* reason, const char* text)
        {
            if (reason != nullptr)
                *reason = text;
            return false;
        }
    }

    bool ZombieDetector::MemBlock::Capture(const ZombieDetector* pOwner)
    {
        ESS_ASSERT(!m_captured);
        ESS_ASSERT(pOwner != 0);
        if (m_owner == pOwner)
            return false;
        m_captured = true;
        m_header = c_header;
        m_owner = pOwner;
        m_alive = c_alive;
        return true;
    }

    // The owner test catches a byte-wise copy: its pointer and inverted address agree and the
    // signatures are intact, but m_owner still names the original detector.
    bool ZombieDetector::MemBlock::Validate(const ZombieDetector* pOwner, std::string* reason) const
    {
        ESS_ASSERT(pOwner != 0);
        if (!m_captured)
            return Fail(reason, "Not captured!");
        if (m_header != c_header)
            return Fail(reason, "Bad header signature");
        if (m_alive != c_alive)
            return Fail(reason, "Bad alive signature");
        if (m_owner != pOwner)
            return Fail(reason, "Different owner");
        return true;
    }

    ZombieDetector::ZombieDetector(const char* info)
    {
        Init(info);
    }

    ZombieDetector::ZombieDetector(const ZombieDetector& other)
    {
        other.AssertAlive("ZombieDetector copy ctor");
        // Takes over only the info pointer; a shared block would fail the owner test here.
        Init(other.m_info);
    }

    ZombieDetector& ZombieDetector::operator=(const ZombieDetector& other)
    {
        if (this == &other)
            return *this;
        other.AssertAlive("ZombieDetector operator=");
        Init(other.m_info);
        return *this;
    }

    ZombieDetector::~ZombieDetector()
    {
        m_block.reset();
        m_inverted = 0;
    }

    void ZombieDetector::Init(const char* info)
    {
        // Keeps the pointer, not the text, so the string must outlive this detector and those
        // copied from it.
        m_info = info;
        // Refused blocks stay allocated until the end, so the next allocation lands elsewhere.
        std::vector<std::unique_ptr<MemBlock>> refused;
        for (;;)
        {
            // Value-initialised: nothing is read that the allocator left behind.
            std::unique_ptr<MemBlock> block(new MemBlock());
            if (block->Capture(this))
            {
                // Must precede release(): get() would then return null and the inverse would be
                // all ones, which rejects every non-null block.
                m_inverted = ~reinterpret_cast<std::uintptr_t>(block.get());
                m_block.reset(block.release());
                return;
            }
            if (refused.empty())
                g_ptrCollisions.FetchAdd(1);
            refused.push_back(std::move(block));
            if (refused.size() >= c_collisionLimit)
                ESS_HALT("ZombieDetector -- collision limit");
        }
    }

    bool ZombieDetector::ValidateBlock(const MemBlock* block, std::string* reason) const
    {
        if (block == nullptr)
            return Fail(reason, "Null memory block");
        // Non-zero when the pointer has a bit set that the recorded address lacks: recorded
        // 0x5000, pointer 0x5010 leaves 0x10. It runs before Validate because that call
        // dereferences the block.
        if ((reinterpret_cast<std::uintptr_t>(block) & m_inverted) != 0)
            return Fail(reason, "Bad pointer to block");
        return block->Validate(this, reason);
    }

    bool ZombieDetector::Alive() const
    {
        return ValidateBlock(m_block.get(), nullptr);
    }

    void ZombieDetector::AssertAlive(const char* msg) const
    {
        std::string reason;
        if (ValidateBlock(m_block.get(), &reason))
            return;
        std::string text = "Zombie detected! MemInfo: " + reason;
        if (m_info != nullptr)
            text += std::string("; Ctor Info: ") + m_info;
        if (msg != nullptr)
            text += std::string("; Assert Info: ") + msg;
        ESS_HALT(text);
    }

    std::string ZombieDetectorStats()
    {
        return "ZombieDetector collisions " + std::to_string(g_ptrCollisions.Get());
    }
}

#pragma once
// Detects use of an object after its destruction (a "zombie").
//
// The owner embeds a detector and calls AssertAlive at the entry of its operations. The detector
// keeps its proof of life in a separate heap block: a captured flag, two signatures and the owner's
// address, plus the block's address stored inverted in the detector. A destroyed, overwritten or
// byte-copied owner fails a check, and AssertAlive ends the process with
//   "Zombie detected! MemInfo: <reason>[; Ctor Info: <info>][; Assert Info: <msg>]"
// Copies get a block of their own. No lock: the owner calls it on its own thread; the collision
// counter is the only shared state (atomic).

#include <cstdint>
#include <string>

#include <boost/scoped_ptr.hpp>

namespace Utils
{
    class ZombieDetector
    {
    public:
        struct MemBlock
        {
            static constexpr std::uint32_t c_header = 37057;   // 0x90C1
            static constexpr std::uint32_t c_alive = 659726;   // 0xA110E

            bool m_captured = false;
            std::uint32_t m_header = 0;
            const ZombieDetector* m_owner = nullptr;
            std::uint32_t m_alive = 0;

            // False for a block whose owner field already names pOwner (memory of an earlier block
            // of a detector at the same address). Fatal "!m_captured", "pOwner != 0".
            bool Capture(const ZombieDetector* pOwner);
            // Checks 3 to 6 (captured, header, alive, owner); the failing reason into *reason.
            bool Validate(const ZombieDetector* pOwner, std::string* reason) const;
        };

        explicit ZombieDetector(const char* info = nullptr);
        ZombieDetector(const ZombieDetector& other);
        ZombieDetector& operator=(const ZombieDetector& other);
        ~ZombieDetector();

        bool Alive() const;
        void AssertAlive(const char* msg = nullptr) const;
        bool ValidateBlock(const MemBlock* block, std::string* reason) const;

    private:
        void Init(const char* info);

        boost::scoped_ptr<MemBlock> m_block;
        std::uintptr_t m_inverted = 0;  // the block's address with every bit inverted; 0 when none
        const char* m_info = nullptr;
    };

    // "ZombieDetector collisions <count>"
    std::string ZombieDetectorStats();
}

#pragma once
// iCore::MsgMemory: the memory of posted messages (MsgBase's operator new and delete).
//
// A message is built on the posting thread and deleted on its destination's thread, so from the
// general heap every post takes a block the poster's own cache never has, and every run frees one
// into a cache the poster never sees. Here the blocks of small messages go back to the thread that
// made them: the deleting thread pushes a block onto its maker's return list (one compare-exchange)
// and the maker takes the whole list at once when its own blocks run out. A maker keeps at most
// c_keep blocks beyond what is in use; the rest go back to the heap. The cache of a thread that
// ends passes to the next thread that starts, and blocks still out return to it there.
// Large messages, and those made while a thread ends, come straight from the heap. A spare
// block's message bytes are poisoned for AddressSanitizer until the block is handed out again.
// Any thread; no locks but at a thread's first message and at its end.

#include <cstddef>

namespace iCore
{
    namespace MsgMemory
    {
        constexpr std::size_t c_blockBytes = 128;  // small messages: up to this, header included
        constexpr std::size_t c_keep = 1024;       // spare blocks a thread keeps

        void* Allocate(std::size_t size);
        void Free(void* p) noexcept;
    }
}

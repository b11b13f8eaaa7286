#pragma once
// The writes the host has not completed yet, in the order of sending. Each item holds its own
// copy of the packet's bytes (the address of those bytes is the key the host hands back with the
// write's completion, and the host reads them until then), the id of the transport that sent it
// and the sender's callback. Results are not delivered here: the driver takes an item out and
// posts its result.
//
// The items of completed writes are kept for reuse (at most c_spareItems of them), buffer and all:
// a copy costs no allocation while writes complete about as fast as they start. A buffer is kept
// only while the list alone refers to it, and the host never reads it again once its write has
// completed.
//
// Bounded: at most c_llLimitSimultaneousSendItems items. Any thread; one mutex guards the list.

#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>

#include "Utils/ByteArray.h"
#include "VdiCommon/ILowLevelTransport.h"

namespace VMware::Client
{
    class SendList
    {
    public:
        static constexpr std::size_t c_spareItems = 256;

        struct Item
        {
            Utils::ByteArray m_packet;
            VdiCommon::SendResFn m_callback;
            std::uint64_t m_senderId = 0;
        };

        // What a completed write leaves to its sender.
        struct Taken
        {
            VdiCommon::SendResFn m_callback;
            std::uint64_t m_senderId;
        };

        struct PutRes
        {
            void* m_address;        // the item's bytes, null when the list was full
            bool m_thresholdFirst;  // the list just went above the warning threshold, first time in
                                    // this process
        };

        // Appends an item with a private copy of 'data' unless the list is full.
        PutRes TryPut(const Utils::ByteArray& data, const VdiCommon::SendResFn& callback, std::uint64_t senderId);
        // Removes the first item, from the front, whose bytes are at 'address', and returns its
        // callback and sender. The host must be done with the bytes: they may be reused.
        std::optional<Taken> Take(const void* address);

        std::size_t Size() const;
        bool Empty() const { return Size() == 0; }
        void Clear();  // no results
        // At process exit, once nothing sends any more: frees the items of completed writes and
        // moves those whose write has not completed, without their callbacks, to a keep that is
        // never freed: the host may read their bytes until it reports the write finished, which
        // may come after the module has gone. The list is empty after it; no results.
        void LeaveToHost();
        std::size_t Spare() const;  // items kept for reuse (tests)

    private:
        mutable std::mutex m_mutex;
        std::list<Item> m_sendDataList;
        std::list<Item> m_spare;  // items of completed writes, each with a buffer only it holds
    };
}

/*
 * Sizes, fills in and checks the header of the segment that server and client share. The server
 * side takes its ring sizes from ServerRingSizes and passes them to InitServerSegment; the client
 * side checks the segment with CheckClientSegment and claims its place with AttachClient. The
 * magic word ties the two together: stored last with release and loaded first with acquire, it
 * shows the client sizes that are already written.
 */
#include "QtSharedMemTransp/SharedMemSegment.h"

#include <atomic>
#include <climits>
#include <cstring>

#include <fmt/format.h>
#include <fmt/xchar.h>

namespace QtSharedMemTransp
{
    namespace Segment
    {
        namespace
        {
            using SharedWord = std::atomic<std::uint32_t>;
            static_assert(sizeof(SharedWord) == 4 && alignof(SharedWord) == 4, "a shared word is a plain 32-bit word");
            // An atomic with a lock inside would keep that lock in each process's own memory,
            // where it could not order two processes.
            static_assert(SharedWord::is_always_lock_free, "shared words need lock-free atomics");

            SharedWord& At(void* segment, std::size_t offset)
            {
                return *reinterpret_cast<SharedWord*>(static_cast<char*>(segment) + offset);
            }
        }

        std::uint32_t Load(const void* segment, std::size_t offset)
        {
            return At(const_cast<void*>(segment), offset).load(std::memory_order_acquire);
        }

        void Store(void* segment, std::size_t offset, std::uint32_t value)
        {
            At(segment, offset).store(value, std::memory_order_release);
        }

        bool ServerRingSizes(int srvToCli, int cliToSrv, std::uint32_t& s1, std::uint32_t& s2)
        {
            if (srvToCli < static_cast<int>(c_minRingSize) || cliToSrv < static_cast<int>(c_minRingSize))
                return false;
            // Rounds up to a multiple of 4, as 10 becomes 12. In 64 bits INT_MAX becomes
            // 2147483648 without wrapping, and the limit below refuses it.
            const std::uint64_t rounded = (static_cast<std::uint64_t>(srvToCli) + 3) & ~std::uint64_t(3);
            if (SegmentSize(rounded, static_cast<std::uint64_t>(cliToSrv)) > static_cast<std::uint64_t>(INT_MAX))
                return false;
            s1 = static_cast<std::uint32_t>(rounded);
            s2 = static_cast<std::uint32_t>(cliToSrv);
            return true;
        }

        void InitServerSegment(void* segment, std::uint32_t s1, std::uint32_t s2)
        {
            // Zeroed positions make both rings start empty.
            std::memset(segment, 0, SegmentSize(s1, s2));
            Store(segment, WordSrvToCliSize, s1);
            Store(segment, WordCliToSrvSize, s2);
            Store(segment, WordMagic, c_magic);
        }

        std::wstring CheckClientSegment(const void* segment, std::size_t size, ClientView& view)
        {
            // Comes before the first load, since a word past the end of a short segment must not
            // be touched.
            if (size < c_overhead)
                return fmt::format(L"segment of {} bytes is too small", size);
            if (Load(segment, WordMagic) != c_magic)
                return L"wrong magic";
            // Held in locals, so the sizes checked are the ones handed to the view, whatever the
            // segment holds later.
            const std::uint32_t s1 = Load(segment, WordSrvToCliSize);
            const std::uint32_t s2 = Load(segment, WordCliToSrvSize);
            if (s1 < c_minRingSize || s2 < c_minRingSize || s1 % 4 != 0)
                return fmt::format(L"wrong ring sizes {} and {}", s1, s2);
            if (SegmentSize(s1, s2) > size)
                return fmt::format(L"segment of {} bytes is too small for rings of {} and {} bytes", size, s1, s2);
            view.s1 = s1;
            view.s2 = s2;
            return std::wstring();
        }

        bool AttachClient(void* segment)
        {
            SharedWord& word = At(segment, WordAttached);
            std::uint32_t seen = word.load(std::memory_order_acquire);
            do
            {
                // A failed compare_exchange_weak reloads 'seen', so each turn checks it afresh: of
                // two clients racing, one stores AttachedClient and the other then finds it and
                // gets false.
                if (seen == AttachedClient)
                    return false;
            } while (!word.compare_exchange_weak(seen, AttachedClient, std::memory_order_acq_rel));
            return true;
        }
    }
}

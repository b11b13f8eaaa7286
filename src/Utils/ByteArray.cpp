/*
 * Stores bytes in reference-counted records and copies a record only when an array that shares it,
 * or merely views it, is about to write. New records come from NewRecord, which places count,
 * record and bytes in one heap block; slices get a small record pointing into another one. Reads
 * go through Peek and leave sharing as it is, while writes go through DataWrap::Get or put a fresh
 * record in place themselves. The code relies on m_size never exceeding m_capacity, so the free
 * room can be computed by subtraction without wrapping.
 */
#include "Utils/ByteArray.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <new>
#include <type_traits>
#include <utility>

#include <boost/make_shared.hpp>

#include "ESS/ErrorsSubsystem.h"
#include "Utils/HexDump.h"

namespace Utils
{
    using Record = ByteArray::ByteArrayData;

    namespace
    {
        // Whether T is the block NewRecord allocates (defined once that type can be named).
        template<class T>
        struct IsRecordBlock;

        // The start of the bytes behind a head of 'bytes': the next multiple of the alignment.
        std::size_t AlignedHead(std::size_t bytes)
        {
            const std::size_t align = alignof(std::max_align_t);
            // Rounds up, leaving exact multiples alone: with an alignment of 16, 72 becomes 87 /
            // 16 * 16 = 80, and 80 stays 80.
            return (bytes + align - 1) / align * align;
        }

        // Allocates the shared record's block with room for 'extra' bytes behind it and tells
        // where they start: a record and its bytes cost one allocation.
        template<class T>
        struct TrailingBytesAllocator
        {
            using value_type = T;

            TrailingBytesAllocator(std::size_t extra, Platform::byte** where) : m_extra(extra), m_where(where) {}
            // allocate_shared rebinds the allocator to its own block type through this conversion,
            // so both the extra size and the address slot must be carried over.
            template<class U>
            TrailingBytesAllocator(const TrailingBytesAllocator<U>& other) : m_extra(other.m_extra), m_where(other.m_where)
            {
            }

            T* allocate(std::size_t n)
            {
                // Stops the build if Boost allocates a block of another type, since
                // RecordBlockSize would then report a wrong figure.
                static_assert(IsRecordBlock<T>::value, "RecordBlockSize() counts the block allocated here");
                const std::size_t head = AlignedHead(n * sizeof(T));
                auto* block = static_cast<Platform::byte*>(::operator new(head + m_extra));
                *m_where = block + head;
                return reinterpret_cast<T*>(block);
            }
            // Must not touch m_where: the copy of the allocator kept in the block outlives the
            // local variable in NewRecord that it points to. The bytes lie in the same block, so
            // this one call releases them too.
            void deallocate(T* p, std::size_t) { ::operator delete(p); }

            template<class U>
            bool operator==(const TrailingBytesAllocator<U>& other) const { return m_where == other.m_where; }
            template<class U>
            bool operator!=(const TrailingBytesAllocator<U>& other) const { return !(*this == other); }

            std::size_t m_extra;
            Platform::byte** m_where;
        };

        // The block boost::allocate_shared makes over the allocator: the shared count with the
        // record built inside it.
        using RecordAllocator = TrailingBytesAllocator<Record>;
        using RecordBlock = boost::detail::sp_counted_impl_pda<
            Record*, boost::detail::sp_as_deleter<Record, RecordAllocator>, RecordAllocator>;

        template<class T>
        struct IsRecordBlock : std::is_same<T, RecordBlock>
        {
        };

        boost::shared_ptr<Record> NewRecord(std::size_t capacity, std::size_t size)
        {
            // The bytes' address is set by the allocation, before the record is built over it.
            Platform::byte* bytes = nullptr;
            // The arguments are formed before the block exists, when 'bytes' is still null.
            // std::ref delays the read until the record's constructor runs, after allocate has
            // stored the address; passing 'bytes' by value would hand over null.
            return boost::allocate_shared<Record>(TrailingBytesAllocator<Record>(capacity, &bytes), capacity, size,
                                                  std::ref(bytes));
        }

        // A slice's record and the record whose bytes it views, in one allocation.
        struct SliceRecord
        {
            // Capacity equals size, so a slice has no spare room and an append without growth of
            // even one byte is fatal. The bytes are borrowed, and the record's deleter leaves them
            // alone.
            SliceRecord(const boost::shared_ptr<Record>& viewed, std::size_t offset, std::size_t size)
                : m_record(size, size, viewed->Bytes() + offset), m_viewed(viewed)
            {
                m_record.m_view = true;
            }

            Record m_record;
            // Besides keeping the bytes alive, this reference raises the viewed record's count, so
            // an array still holding that record copies before it writes and the slice never sees
            // the change.
            const boost::shared_ptr<Record> m_viewed;
        };
    }

    std::size_t ByteArray::RecordBlockSize(std::size_t capacity)
    {
        // Has to match the sum in TrailingBytesAllocator::allocate, where the count of blocks is
        // one.
        return AlignedHead(sizeof(RecordBlock)) + capacity;
    }

    ByteArray::ByteArrayData::ByteArrayData(std::size_t capacity, std::size_t size)
        : m_bytes(new Platform::byte[capacity], BytesDeleter{true}), m_capacity(capacity), m_size(size)
    {
        if (size > capacity)
            ESS_HALT("size <= capacity");
    }

    ByteArray::ByteArrayData::ByteArrayData(std::size_t capacity, std::size_t size, Platform::byte* inBlock)
        : m_bytes(inBlock, BytesDeleter{false}), m_capacity(capacity), m_size(size)
    {
        if (size > capacity)
            ESS_HALT("size <= capacity");
    }

    // The copy keeps the old capacity, so spare room survives the switch, and its m_view is false
    // even when the source was a slice. Pointers taken from the array earlier still refer to the
    // old record.
    ByteArray::ByteArrayData& ByteArray::DataWrap::Get()
    {
        if (m_data.get() == NULL)
            ESS_HALT("m_data.get() != NULL");
        if (m_data.use_count() != 1 || m_data->m_view)
        {
            boost::shared_ptr<Record> copy = NewRecord(m_data->m_capacity, m_data->m_size);
            std::memcpy(copy->Bytes(), m_data->Bytes(), m_data->m_size);
            m_data = copy;
        }
        return *m_data;
    }

    ByteArray::ByteArray(std::size_t capacity)
    {
        MakeRecord(capacity, 0);
    }

    ByteArray::ByteArray(const void* p, std::size_t size, std::size_t capacity)
    {
        if (capacity != 0 && capacity < size)
            ESS_HALT("capacity >= size");
        if (p == NULL)
            ESS_HALT("p != NULL");
        // For 10 bytes, capacity 0 gives a record of 10, capacity 64 gives 64, and capacity 4 has
        // already halted above.
        MakeRecord(capacity != 0 ? capacity : size, size);
        if (size != 0)
            std::memcpy(m_data.m_data->Bytes(), p, size);
    }

    ByteArray::ByteArray(std::size_t size, Platform::byte value, std::size_t capacity)
    {
        if (capacity != 0 && capacity < size)
            ESS_HALT("capacity >= size");
        MakeRecord(capacity != 0 ? capacity : size, 0);
        Fill(size, value);
    }

    ByteArray::ByteArray(const std::string& s)
    {
        if (s.empty())
            ESS_HALT("!s.empty()");
        MakeRecord(s.size(), 0);
        // The record was made with exactly this capacity, so no growth is needed.
        Append(s.data(), s.size(), false);
    }

    void ByteArray::MakeRecord(std::size_t capacity, std::size_t size)
    {
        m_data.m_data = NewRecord(capacity, size);
    }

    void ByteArray::AssertIsNotNull() const
    {
        if (IsNull())
            ESS_HALT("!IsNull()");
    }

    const Platform::byte& ByteArray::operator[](std::size_t index) const
    {
        AssertIsNotNull();
        // The bound is the used size, not the capacity: reserved but unused bytes can't be read
        // here.
        if (!IsValidIndex(index))
            ESS_HALT("IsValidIndex( index )");
        return m_data.Peek()->Bytes()[index];
    }

    const Platform::byte* ByteArray::GetData() const
    {
        AssertIsNotNull();
        return m_data.Peek()->Bytes();
    }

    Platform::byte* ByteArray::GetDataForWrite()
    {
        // A null array halts inside Get. Fetch the pointer anew after the array has been copied:
        // the copy shares this record, and a write through the old pointer would show in both.
        return m_data.Get().Bytes();
    }

    void ByteArray::Append(const void* p, std::size_t size, bool grow)
    {
        if (p == NULL)
            ESS_HALT("p != NULL");
        if (IsNull())
            MakeRecord(size, 0);

        // 'p' may point into the current record (an array appended to itself): the old record is
        // kept alive until the bytes have been copied.
        boost::shared_ptr<Record> keep;
        const Record& cur = *m_data.Peek();
        Record* ba = nullptr;
        // With capacity 16 and 10 bytes used, 6 are free: appending 4 stays in the record, while
        // appending 8 with growth makes a record of exactly 18. The new record is already private,
        // so this branch has no need of Get.
        if (grow && size > cur.m_capacity - cur.m_size)
        {
            keep = m_data.m_data;
            boost::shared_ptr<Record> bigger = NewRecord(cur.m_size + size, cur.m_size);
            std::memcpy(bigger->Bytes(), cur.Bytes(), cur.m_size);
            m_data.m_data = bigger;
            ba = bigger.get();
        }
        else
        {
            if (cur.m_view)
                keep = m_data.m_data;  // the private copy replaces the slice, whose bytes 'p' may view
            ba = &m_data.Get();
        }

        if (size > ba->m_capacity - ba->m_size)
            ESS_HALT("( ba.m_size + size ) <= ba.m_capacity");
        if (size != 0)
            std::memmove(ba->Bytes() + ba->m_size, p, size);
        // The size moves last, because the old value gives the position to write at.
        ba->m_size += size;
    }

    void ByteArray::Append(const ByteArray& ba, bool grow)
    {
        if (ba.IsNull())
            ESS_HALT("!ba.IsNull()");
        // 'ba' may be this array: the pointer form keeps the source record alive while it copies.
        Append(ba.GetData(), ba.Size(), grow);
    }

    // Growth is limited to the existing capacity; a shared record or a slice is copied first, even
    // when the size stays the same.
    void ByteArray::Resize(std::size_t size)
    {
        AssertIsNotNull();
        Record& ba = m_data.Get();
        if (size > ba.m_capacity)
            ESS_HALT("size <= ba.m_capacity");
        ba.m_size = size;
    }

    void ByteArray::Fill(std::size_t size, Platform::byte value)
    {
        AssertIsNotNull();
        Record& ba = m_data.Get();
        if (size > ba.m_capacity)
            ESS_HALT("size <= ba.m_capacity");
        // Writes from the start of the buffer, replacing the old content rather than adding to it.
        if (size != 0)
            std::memset(ba.Bytes(), value, size);
        ba.m_size = size;
    }

    ByteArray ByteArray::CutFromBegin(std::size_t size)
    {
        AssertIsNotNull();
        const Record& cur = *m_data.Peek();
        if (size > cur.m_size)
            ESS_HALT("size <= m_data.Get().m_size");

        // The head is copied out before anything moves, since the in-place path below overwrites
        // those bytes. Cutting 4 from 10 bytes in a record of 16 returns a head of capacity 4 and
        // leaves 6 bytes with capacity 16.
        ByteArray head(cur.Bytes(), size, 0);
        const std::size_t rest = cur.m_size - size;
        if (m_data.m_data.use_count() == 1 && !cur.m_view)
        {
            // Not shared: moving the rest to the start in place is the same as a fresh record.
            Record& own = *m_data.m_data;
            // The two ranges can overlap, as when 6 bytes move down by 4, hence memmove. Nothing
            // moves when the cut took no bytes or all of them.
            if (rest != 0 && size != 0)
                std::memmove(own.Bytes(), own.Bytes() + size, rest);
            own.m_size = rest;
        }
        else
        {
            boost::shared_ptr<Record> fresh = NewRecord(cur.m_capacity, rest);
            std::memcpy(fresh->Bytes(), cur.Bytes() + size, rest);
            m_data.m_data = fresh;
        }
        return head;
    }

    std::string ByteArray::ToString(std::size_t limit, std::size_t offset) const
    {
        // This test comes first, so a null or empty array accepts any offset. Otherwise an offset
        // equal to the size is still allowed and leaves no bytes to dump.
        if (IsNull() || Size() == 0)
            return std::string();
        if (offset > Size())
            ESS_HALT("offset <= Size()");
        std::string out;
        DumpToHexString(GetData() + offset, Size() - offset, out, limit, "(...)");
        return out;
    }

    ByteArray ByteArray::Slice(std::size_t offset, std::size_t size) const
    {
        AssertIsNotNull();
        const Record& cur = *m_data.Peek();
        // Checking the offset first keeps the subtraction from wrapping, and offset + size, which
        // could overflow, is never formed. With 10 bytes, offset 8 and size 3 is fatal, as 3
        // exceeds the 2 left.
        if (offset > cur.m_size || size > cur.m_size - offset)
            ESS_HALT("offset + size <= Size()");
        auto slice = boost::make_shared<SliceRecord>(m_data.m_data, offset, size);
        Record* record = &slice->m_record;
        ByteArray out;
        // The pointer shares ownership of the whole SliceRecord but points at the record inside
        // it, so dropping the last holder also releases the viewed record. Moving hands over the
        // count instead of raising it.
        out.m_data.m_data = boost::shared_ptr<Record>(std::move(slice), record);
        return out;
    }

    std::vector<ByteArray> ByteArray::SplitBySize(std::size_t partSize) const
    {
        const std::size_t size = Size();
        if (IsNull() || size <= partSize || partSize == 0)
            return std::vector<ByteArray>(1, *this);

        std::vector<ByteArray> parts;
        // Rounds up to the number of pieces: 10 bytes in parts of 4 give 13 / 4 = 3.
        parts.reserve((size + partSize - 1) / partSize);
        const Platform::byte* p = GetData();
        for (std::size_t offset = 0; offset < size; offset += partSize)
        {
            // The last piece takes what remains, so 10 bytes by 4 split into 4, 4 and 2. Each
            // piece is a copy with its own record and doesn't keep this array's record alive.
            const std::size_t n = std::min(size, offset + partSize) - offset;
            parts.emplace_back(p + offset, n, 0);
        }
        return parts;
    }

    std::string ByteArrayToString(const ByteArray& ba)
    {
        ba.AssertIsNotNull();
        return std::string(reinterpret_cast<const char*>(ba.GetData()), ba.Size());
    }

    std::wstring ByteArrayToWString(const ByteArray& ba)
    {
        static_assert(sizeof(wchar_t) == 4, "wide characters are four bytes here");
        ba.AssertIsNotNull();
        // Bytes that don't fill a whole character are dropped: 10 bytes give 2 characters. Copying
        // with memcpy also means the source needs no wchar_t alignment, which a slice at an odd
        // offset would lack.
        const std::size_t count = ba.Size() / sizeof(wchar_t);
        std::wstring res(count, L'\0');
        if (count != 0)
            std::memcpy(&res[0], ba.GetData(), count * sizeof(wchar_t));
        return res;
    }

    ByteArray WstringToByteArray(const std::wstring& s)
    {
        // An empty string gives an empty, non-null array here, whereas the constructor from
        // std::string halts on one.
        return ByteArray(s.data(), s.size() * sizeof(wchar_t), 0);
    }
}

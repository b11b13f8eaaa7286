#pragma once
// The byte buffer every payload travels in. A value type whose copies share one buffer record:
// copying is O(1); a modifying access first gives the array a private record when the record is
// shared (copy on write), so a change never shows in another array. A record's capacity is fixed;
// it grows only when an append asks for growth, and then exactly to the new size.
// A default-constructed array is null (no record); an empty one has a record holding 0 bytes.
// A slice is a read-only view of part of another record: it keeps that record alive, and its first
// modifying access copies the viewed bytes into a private record.
//
// Every broken precondition is a fatal assertion. Copies may live and be read or destroyed on any
// thread (the record's count is atomic); one ByteArray object is used by one thread at a time.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "Platform/PlatformTypes.h"

namespace Utils
{
    class ByteArray
    {
    public:
        // One buffer record: 'm_capacity' bytes allocated without initialisation, the first
        // 'm_size' in use. The arrays' records carry their bytes in their own allocation.
        class ByteArrayData
        {
        public:
            // Frees bytes of their own allocation; bytes inside the record's block go with it.
            struct BytesDeleter
            {
                bool m_own = true;
                void operator()(Platform::byte* p) const
                {
                    if (m_own)
                        delete[] p;
                }
            };

            ByteArrayData(std::size_t capacity, std::size_t size);  // size > capacity: fatal
            // Over bytes the caller placed in the record's block.
            ByteArrayData(std::size_t capacity, std::size_t size, Platform::byte* inBlock);
            ByteArrayData(const ByteArrayData&) = delete;
            ByteArrayData& operator=(const ByteArrayData&) = delete;

            Platform::byte* Bytes() { return m_bytes.get(); }
            const Platform::byte* Bytes() const { return m_bytes.get(); }

            std::unique_ptr<Platform::byte[], BytesDeleter> m_bytes;
            const std::size_t m_capacity;
            std::size_t m_size;
            bool m_view = false;  // the bytes belong to another record: never written in place
        };

        class DataWrap
        {
        public:
            // The record for writing; a shared record is first replaced by a private copy.
            ByteArrayData& Get();
            const ByteArrayData* Peek() const { return m_data.get(); }

            boost::shared_ptr<ByteArrayData> m_data;
        };

        ByteArray() = default;
        // Reserving constructor: a non-null empty array of the given capacity.
        explicit ByteArray(std::size_t capacity);
        // Copies 'size' bytes from 'p' (never null). capacity 0 means 'size'.
        ByteArray(const void* p, std::size_t size, std::size_t capacity = 0);
        // 'size' bytes of 'value'. capacity 0 means 'size'.
        ByteArray(std::size_t size, Platform::byte value, std::size_t capacity);
        // The string's bytes, no terminator; an empty string is fatal.
        explicit ByteArray(const std::string& s);

        bool IsNull() const { return m_data.Peek() == nullptr; }
        bool IsEmpty() const { return Size() == 0; }  // a null array is empty too
        std::size_t Size() const { return IsNull() ? 0 : m_data.Peek()->m_size; }
        std::size_t Capacity() const { return IsNull() ? 0 : m_data.Peek()->m_capacity; }
        void AssertIsNotNull() const;
        bool IsValidIndex(std::size_t index) const { return !IsNull() && index < Size(); }

        const Platform::byte& operator[](std::size_t index) const;
        const Platform::byte* GetData() const;  // read-only view of the shared buffer
        Platform::byte* GetDataForWrite();      // the private buffer (copy on write)

        // Appends 'size' bytes at 'p' (never null, also for 0 bytes). A null array gets a record of
        // capacity 'size'. With 'grow', a record too small is replaced by one of exactly the needed
        // capacity; without it, bytes that do not fit are fatal. 'p' may point into this array.
        void Append(const void* p, std::size_t size, bool grow);
        void Append(const ByteArray& ba, bool grow);  // 'ba' not null; may be this array

        void Resize(std::size_t size);                      // bytes past the old size unwritten
        void Fill(std::size_t size, Platform::byte value);  // sets the size to 'size'

        // Returns the first 'size' bytes (capacity exactly 'size') and keeps the rest at the start
        // of a buffer of the old capacity; other holders of the old record keep all of it.
        ByteArray CutFromBegin(std::size_t size);

        // Hex text of the bytes from 'offset', at most 'limit' of them (0 = all), " (...)" when cut.
        std::string ToString(std::size_t limit = 0, std::size_t offset = 0) const;

        // The 'size' bytes from 'offset' as a slice of this array's record, without copying them
        // (fatal "offset + size <= Size()"). The slice keeps the whole record alive: take one where
        // it covers most of the record.
        ByteArray Slice(std::size_t offset, std::size_t size) const;

        // Pieces of at most 'partSize' bytes. An array not longer than the part size, and any array
        // split by 0, gives one element sharing this array's record.
        std::vector<ByteArray> SplitBySize(std::size_t partSize) const;

        // Whether a modifying access would copy: another array refers to this array's record too,
        // or this array is a slice. An array that is not shared stays so until it is copied (any
        // thread may drop the last other reference meanwhile).
        bool IsShared() const { return !IsNull() && (m_data.m_data.use_count() != 1 || m_data.Peek()->m_view); }

        // Whether this array may be written in place up to 'size' bytes for reuse: it has a record
        // that no other array refers to and whose capacity holds 'size' bytes.
        bool IsReusableFor(std::size_t size) const { return !IsNull() && !IsShared() && Capacity() >= size; }

        // Whether this array is a slice of another array's record (which it keeps alive whole).
        bool IsView() const { return !IsNull() && m_data.Peek()->m_view; }

        // Whether both arrays refer to one record (tests and diagnostics).
        bool SharesBufferWith(const ByteArray& other) const { return m_data.Peek() == other.m_data.Peek(); }

        // The bytes a new record of 'capacity' bytes asks of the heap: its one block, holding the
        // shared count, the record and the bytes (for readers that charge what they make from
        // outside input to a memory budget).
        static std::size_t RecordBlockSize(std::size_t capacity);

    private:
        void MakeRecord(std::size_t capacity, std::size_t size);

        DataWrap m_data;
    };

    std::string ByteArrayToString(const ByteArray& ba);
    std::wstring ByteArrayToWString(const ByteArray& ba);  // four bytes a character, host order
    ByteArray WstringToByteArray(const std::wstring& s);
}

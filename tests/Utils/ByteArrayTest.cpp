/*
 * Exercises ByteArray, a handle over a byte record that may be null, empty or filled. Copies share
 * one record until one of them is modified, and a slice views a range of another array's record.
 * The tests build arrays from literals, read them back as text, and compare sizes, capacities and
 * data pointers to tell sharing from copying. The closing tests modify copies on several threads
 * and check that each broken precondition listed ends the process with its assertion text.
 */
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Utils/ByteArray.h"
#include "UtilsTestHelpers.h"

using UtilsTest::AssertText;
using Utils::ByteArray;

namespace
{
    // Null gets a marker of its own because ByteArrayToString is fatal on a null array; a failed
    // comparison then prints "<null>" instead of ending the run.
    std::string Text(const ByteArray& ba) { return ba.IsNull() ? "<null>" : Utils::ByteArrayToString(ba); }

    // The size is passed explicitly, so zero bytes inside the text survive. Capacity 0 means
    // exactly the size of the text.
    ByteArray FromText(const std::string& s, std::size_t capacity = 0)
    {
        return ByteArray(s.data(), s.size(), capacity);
    }
}

TEST(ByteArrayTest, NullAndEmptyAreDifferent)
{
    ByteArray null;
    EXPECT_TRUE(null.IsNull());
    EXPECT_EQ(null.Size(), 0u);
    EXPECT_FALSE(null.IsValidIndex(0));

    // Reserving room is enough to make an array non-null, though it holds no bytes yet.
    ByteArray reserved(8);
    EXPECT_FALSE(reserved.IsNull());
    EXPECT_EQ(reserved.Size(), 0u);
    EXPECT_EQ(reserved.Capacity(), 8u);

    const char byte = 'x';
    // Even an append of nothing turns null into empty. It needs no growth, since 0 bytes fit a
    // capacity of 0.
    null.Append(&byte, 0, false);  // 0 bytes from a valid pointer
    EXPECT_FALSE(null.IsNull());
    EXPECT_EQ(null.Size(), 0u);
    EXPECT_EQ(null.Capacity(), 0u);
}

TEST(ByteArrayTest, ConstructorsTakeCapacityZeroAsTheSize)
{
    const ByteArray a = FromText("abc");
    EXPECT_EQ(a.Capacity(), 3u);
    EXPECT_EQ(Text(a), "abc");

    const ByteArray b = FromText("abc", 10);
    EXPECT_EQ(b.Capacity(), 10u);
    EXPECT_EQ(b.Size(), 3u);

    // The arguments are size, fill value and capacity.
    const ByteArray c(4, 0x7f, 0);
    EXPECT_EQ(c.Capacity(), 4u);
    EXPECT_EQ(Text(c), std::string(4, '\x7f'));

    const ByteArray d(std::string("hello"));
    EXPECT_EQ(d.Capacity(), 5u);
    EXPECT_EQ(Text(d), "hello");
}

TEST(ByteArrayTest, CopiesShareUntilOneIsModified)
{
    ByteArray first = FromText("abcd", 8);
    EXPECT_FALSE(first.IsShared());
    ByteArray copy = first;
    EXPECT_TRUE(copy.SharesBufferWith(first));
    EXPECT_TRUE(first.IsShared());
    EXPECT_EQ(copy.GetData(), first.GetData());  // a read never copies

    // 4 + 1 bytes fit the capacity of 8, so sharing alone is what forces the new record here.
    copy.Append("X", 1, false);
    EXPECT_FALSE(copy.SharesBufferWith(first));
    EXPECT_EQ(Text(first), "abcd");
    EXPECT_EQ(Text(copy), "abcdX");
    EXPECT_EQ(copy.Capacity(), 8u);  // the private copy keeps the capacity

    // The append left first as the only holder of the old record, so this write must not reach
    // copy.
    first.GetDataForWrite()[0] = 'Z';
    EXPECT_EQ(Text(first), "Zbcd");
    EXPECT_EQ(Text(copy), "abcdX");

    // Every modifying operation detaches.
    ByteArray base = FromText("12345678");
    // Four arrays now hold one record. Each operation below must leave the other three intact,
    // including the cut, which changes c as well as returning the removed head.
    ByteArray r = base, f = base, c = base;
    r.Resize(2);
    f.Fill(3, '0');
    const ByteArray head = c.CutFromBegin(5);
    EXPECT_EQ(Text(base), "12345678");
    EXPECT_EQ(Text(r), "12");
    EXPECT_EQ(Text(f), "000");
    EXPECT_EQ(Text(head), "12345");
    EXPECT_EQ(Text(c), "678");
}

TEST(ByteArrayTest, GrowthIsExactAndOnlyOnRequest)
{
    ByteArray a = FromText("abcd", 8);
    // 4 + 5 = 9 bytes exceed the capacity of 8, so the record grows to exactly 9, with no spare
    // room for later appends.
    a.Append("12345", 5, true);
    EXPECT_EQ(a.Capacity(), 9u);
    EXPECT_EQ(a.Size(), 9u);
    EXPECT_EQ(Text(a), "abcd12345");

    ByteArray fits = FromText("ab", 8);
    fits.Append("cd", 2, true);  // room enough: the record stays
    EXPECT_EQ(fits.Capacity(), 8u);

    ByteArray null;
    null.Append("xyz", 3, true);
    EXPECT_EQ(null.Capacity(), 3u);

    // A shared array that grows leaves the other holder alone.
    ByteArray shared = FromText("ab");
    const ByteArray other = shared;
    // The capacity is 2, so this append has to detach and grow at once.
    shared.Append("c", 1, true);
    EXPECT_EQ(Text(shared), "abc");
    EXPECT_EQ(Text(other), "ab");
}

TEST(ByteArrayTest, AppendingAnArrayToItselfIsSafe)
{
    // With growth the source record of 3 bytes is replaced by one of 6 while it is being read;
    // without it, the capacity of 6 takes the doubled text exactly, in place.
    for (bool grow : {true, false})
    {
        SCOPED_TRACE(grow);
        ByteArray a = FromText("abc", grow ? 0 : 6);
        a.Append(a, grow);
        EXPECT_EQ(Text(a), "abcabc");

        // Here keep also holds the record, so the append must detach even where the capacity of 4
        // is enough.
        ByteArray shared = FromText("xy", grow ? 0 : 4);
        const ByteArray keep = shared;
        shared.Append(shared, grow);
        EXPECT_EQ(Text(shared), "xyxy");
        EXPECT_EQ(Text(keep), "xy");
    }
    // A pointer into the array's own bytes, with the record replaced by growth.
    ByteArray p = FromText("0123456789");
    // The pointer addresses "234" inside p's full record of 10 bytes. Growth to 13 replaces that
    // record, so the old one must stay alive until the bytes are copied.
    p.Append(p.GetData() + 2, 3, true);
    EXPECT_EQ(Text(p), "0123456789234");
}

TEST(ByteArrayTest, ResizeAndFillStayWithinTheCapacity)
{
    ByteArray a(16);
    a.Resize(16);
    EXPECT_EQ(a.Size(), 16u);
    // The bytes gained by Resize are written before they are read; the test expects nothing of
    // their initial content.
    std::memset(a.GetDataForWrite(), 'q', 16);
    a.Resize(2);
    EXPECT_EQ(Text(a), "qq");
    // Fill sets the size as well as the bytes: the array goes from 2 bytes to 3, and the old "qq"
    // is overwritten.
    a.Fill(3, 'w');
    EXPECT_EQ(Text(a), "www");
    a.Fill(0, 'w');
    EXPECT_EQ(a.Size(), 0u);
    EXPECT_FALSE(a.IsNull());
}

TEST(ByteArrayTest, CutFromBeginKeepsTheRestAndTheCapacity)
{
    ByteArray a = FromText("abcdef", 10);
    // The cut part gets a capacity of exactly its 6 bytes, while the emptied source keeps its 10.
    const ByteArray all = a.CutFromBegin(a.Size());
    EXPECT_EQ(Text(all), "abcdef");
    EXPECT_EQ(all.Capacity(), 6u);
    EXPECT_EQ(a.Size(), 0u);
    EXPECT_EQ(a.Capacity(), 10u);

    ByteArray b = FromText("abcdef");
    // Cutting nothing gives an empty array, not a null one.
    const ByteArray none = b.CutFromBegin(0);
    EXPECT_FALSE(none.IsNull());
    EXPECT_EQ(none.Size(), 0u);
    EXPECT_EQ(none.Capacity(), 0u);
    EXPECT_EQ(Text(b), "abcdef");

    // Four bytes remain in b, but its capacity stays 6, so two more would fit without growth.
    const ByteArray head = b.CutFromBegin(2);
    EXPECT_EQ(Text(head), "ab");
    EXPECT_EQ(head.Capacity(), 2u);
    EXPECT_EQ(Text(b), "cdef");
    EXPECT_EQ(b.Capacity(), 6u);
}

TEST(ByteArrayTest, SliceViewsTheRecordUntilItIsModified)
{
    ByteArray whole = FromText("headerPAYLOAD", 20);
    // "header" takes 6 bytes, so the view starts at offset 6. Its capacity is its own length of 7,
    // not the room left in the record of 20.
    ByteArray slice = whole.Slice(6, 7);
    EXPECT_EQ(Text(slice), "PAYLOAD");
    EXPECT_EQ(slice.GetData(), whole.GetData() + 6);  // no copy
    EXPECT_EQ(slice.Capacity(), 7u);
    EXPECT_TRUE(slice.IsShared());  // a write would copy, though no other array holds the slice
    EXPECT_EQ(Text(whole.Slice(13, 0)), "");

    // The slice keeps the viewed bytes alive; the viewed array's own writes do not show in it.
    const Platform::byte* viewed = slice.GetData();
    // The slice shares the record, so this write moves whole to a copy. Index 6 is the slice's
    // first byte, where a write in place would show.
    whole.GetDataForWrite()[6] = 'p';
    EXPECT_EQ(Text(whole), "headerpAYLOAD");
    EXPECT_EQ(Text(slice), "PAYLOAD");
    // The slice is now the last holder of the original record; its pointer must still be the one
    // taken before the write.
    whole = ByteArray();
    EXPECT_EQ(slice.GetData(), viewed);
    EXPECT_EQ(Text(slice), "PAYLOAD");

    // Even an unshared slice never writes into the bytes it views: every modification copies.
    const ByteArray source = FromText("0123456789");
    // Each slice views "2345" of source, and each is changed by a different operation below.
    ByteArray w = source.Slice(2, 4), r = source.Slice(2, 4), c = source.Slice(2, 4), g = source.Slice(2, 4);
    w.GetDataForWrite()[0] = 'x';
    r.Resize(1);
    const ByteArray head = c.CutFromBegin(1);
    g.Append("!", 1, true);
    EXPECT_EQ(Text(source), "0123456789");
    EXPECT_EQ(Text(w), "x345");
    EXPECT_EQ(Text(r), "2");
    EXPECT_EQ(Text(head), "2");
    EXPECT_EQ(Text(c), "345");
    EXPECT_EQ(Text(g), "2345!");

    // Appending a slice's own bytes to it, with its viewed record held by nobody else.
    ByteArray self = FromText("abcdef").Slice(1, 3);
    // The temporary array is gone, so the slice alone keeps these bytes alive. Adding 0 bytes
    // passes the capacity check as 3 + 0 <= 3.
    self.Append(self.GetData(), 0, false);
    self = FromText("abcdef").Slice(1, 3);
    // Growth from 3 to 6 bytes drops the last hold on the viewed record, which must not happen
    // before its bytes are copied.
    self.Append(self, true);
    EXPECT_EQ(Text(self), "bcdbcd");

    // A slice of a slice.
    EXPECT_EQ(Text(FromText("abcdef").Slice(1, 4).Slice(1, 2)), "cd");
}

TEST(ByteArrayTest, ToStringDumpsHexWithACutMark)
{
    const unsigned char bytes[] = {0x0a, 0x1b, 0xff};
    const ByteArray a(bytes, 3);
    // The first argument limits the bytes shown, with 0 for no limit; the second is the offset to
    // start from. The cut mark appears only when bytes are left out, so a limit of 3 on 3 bytes
    // gives none.
    EXPECT_EQ(a.ToString(2, 0), "0a 1b (...)");
    EXPECT_EQ(a.ToString(0, 0), "0a 1b ff");
    EXPECT_EQ(a.ToString(3, 0), "0a 1b ff");
    EXPECT_EQ(a.ToString(0, 1), "1b ff");
    EXPECT_EQ(a.ToString(0, a.Size()), "");

    std::vector<unsigned char> twenty(20);
    for (std::size_t i = 0; i < twenty.size(); ++i)
        twenty[i] = static_cast<unsigned char>(i);
    const std::string dump = ByteArray(twenty.data(), twenty.size()).ToString(16, 0);
    EXPECT_EQ(dump, "00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f (...)");

    // Null and empty arrays give an empty text even for an offset far past the end, so emptiness
    // must be decided before the offset check that is fatal for a filled array.
    EXPECT_EQ(ByteArray().ToString(16, 1000), "");
    EXPECT_EQ(ByteArray(4).ToString(16, 1000), "");
}

TEST(ByteArrayTest, SplitBySizeCutsExactPieces)
{
    const ByteArray a = FromText("0123456789");
    const std::vector<ByteArray> parts = a.SplitBySize(4);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(Text(parts[0]), "0123");
    EXPECT_EQ(Text(parts[1]), "4567");
    EXPECT_EQ(Text(parts[2]), "89");
    EXPECT_EQ(parts[2].Capacity(), 2u);

    // A part size equal to the length, above it, or 0 means no split: the single piece shares the
    // buffer instead of copying it.
    for (std::size_t partSize : {10u, 11u, 0u})
    {
        const std::vector<ByteArray> one = a.SplitBySize(partSize);
        ASSERT_EQ(one.size(), 1u) << partSize;
        EXPECT_TRUE(one[0].SharesBufferWith(a)) << partSize;
    }
    // Null yields one null piece, so the result is not an empty vector.
    const std::vector<ByteArray> fromNull = ByteArray().SplitBySize(4);
    ASSERT_EQ(fromNull.size(), 1u);
    EXPECT_TRUE(fromNull[0].IsNull());
}

TEST(ByteArrayTest, StringReinterpretations)
{
    const ByteArray six = FromText("abcdef");
    // With a wchar_t of 4 bytes, 6 bytes hold one whole character and the 2 left over are dropped.
    EXPECT_EQ(Utils::ByteArrayToWString(six).size(), 1u);
    EXPECT_EQ(Utils::ByteArrayToString(FromText(std::string("a\0b", 3))), std::string("a\0b", 3));

    // Each of the three characters, the one above U+FFFF included, takes a single 4-byte wchar_t,
    // which gives 12 bytes.
    const std::wstring w = L"\u0416x\U0001F600";
    const ByteArray wb = Utils::WstringToByteArray(w);
    EXPECT_EQ(wb.Size(), 12u);
    EXPECT_EQ(wb.Capacity(), 12u);
    EXPECT_EQ(Utils::ByteArrayToWString(wb), w);
    EXPECT_FALSE(Utils::WstringToByteArray(L"").IsNull());
}

// Copies of one array read and destroyed on several threads while each thread modifies its own.
TEST(ByteArrayTest, CopiesOnSeveralThreads)
{
    const ByteArray source = FromText(std::string(1000, 's'));
    std::vector<std::thread> threads;
    // Each thread writes its own int. A vector<bool> would pack the flags together and make these
    // writes race.
    std::vector<int> ok(4, 0);
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back([&source, &ok, t]() {
            for (int i = 0; i < 200; ++i)
            {
                ByteArray mine = source;
                // The copy still shares source's record at this point, so the write must detach
                // before it touches a byte.
                mine.GetDataForWrite()[0] = static_cast<Platform::byte>('a' + t);
                mine.Append(mine, true);
                // An early return leaves the thread's flag at 0, which the comparison after the
                // joins reports.
                if (mine[0] != 'a' + t || mine.Size() != 2000 || source[0] != 's')
                    return;
            }
            ok[t] = 1;
        });
    }
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(ok, std::vector<int>(4, 1));
    EXPECT_EQ(Text(source), std::string(1000, 's'));
}

// Each EXPECT_DEATH statement runs in a child process, so null and a are unchanged for the checks
// that follow.
TEST(ByteArrayDeathTest, BrokenContractsAreFatal)
{
    ByteArray null;
    const char byte = 'x';
    EXPECT_DEATH(null.Append(nullptr, 0, false), AssertText("p != NULL"));
    EXPECT_DEATH(null.AssertIsNotNull(), AssertText("!IsNull()"));
    EXPECT_DEATH(null[0], AssertText("!IsNull()"));
    EXPECT_DEATH(null.GetData(), AssertText("!IsNull()"));
    EXPECT_DEATH(null.Resize(0), AssertText("!IsNull()"));
    EXPECT_DEATH(null.CutFromBegin(0), AssertText("!IsNull()"));
    EXPECT_DEATH(null.GetDataForWrite(), AssertText("m_data.get() != NULL"));
    EXPECT_DEATH(Utils::ByteArrayToString(null), AssertText("!IsNull()"));
    EXPECT_DEATH(ByteArray(std::string()), AssertText("!s.empty()"));
    // The capacity check must come before the copy, because the pointer addresses a single byte,
    // not 4.
    EXPECT_DEATH(ByteArray(&byte, 4, 2), AssertText("capacity >= size"));
    EXPECT_DEATH(ByteArray(4, 0, 2), AssertText("capacity >= size"));
    // The capacity comes first and the size second, so this asks for 2 bytes in a record of 1.
    EXPECT_DEATH(ByteArray::ByteArrayData(1, 2), AssertText("size <= capacity"));

    ByteArray a = FromText("abcd", 8);
    EXPECT_DEATH(a.Append("12345", 5, false), AssertText("( ba.m_size + size ) <= ba.m_capacity"));
    EXPECT_DEATH(a.Append(null, true), AssertText("!ba.IsNull()"));
    // Indexes are bound by the size of 4, not the capacity of 8; Resize and Fill below are bound
    // by the capacity.
    EXPECT_DEATH(a[4], AssertText("IsValidIndex( index )"));
    EXPECT_DEATH(a.Resize(9), AssertText("size <= ba.m_capacity"));
    EXPECT_DEATH(a.Fill(9, 0), AssertText("size <= ba.m_capacity"));
    EXPECT_DEATH(a.CutFromBegin(5), AssertText("size <= m_data.Get().m_size"));
    EXPECT_DEATH(a.ToString(0, 5), AssertText("offset <= Size()"));
    EXPECT_DEATH(a.Slice(3, 2), AssertText("offset + size <= Size()"));
    // Even a slice of no bytes must start within the array: 5 + 0 > 4, whereas offset 4 would
    // pass.
    EXPECT_DEATH(a.Slice(5, 0), AssertText("offset + size <= Size()"));
    EXPECT_DEATH(null.Slice(0, 0), AssertText("!IsNull()"));
}

// The ring on plain memory: its arithmetic as a table, positions a peer writes outside the ring,
// a writer and a reader streaming through a small ring on two threads, and the segment header's
// checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "QtSharedMemTransp/ShmTestHelpers.h"

using namespace ShmTest;

namespace
{
    // One ring in 4-aligned memory with a writer's and a reader's view of it.
    class Ring
    {
    public:
        // Two words hold the write and read positions, and the data is rounded up to whole words:
        // size 61 gives 2 + 16 = 18 words. The 32-bit elements keep the positions 4-aligned.
        explicit Ring(std::uint32_t size) : m_words(2 + (size + 3) / 4, 0), m_size(size) {}

        void* Base() { return m_words.data(); }
        void SetWords(std::uint32_t w, std::uint32_t r)
        {
            Segment::Store(Base(), 0, w);
            Segment::Store(Base(), 4, r);
        }
        std::uint32_t W() const { return Segment::Load(m_words.data(), 0); }
        std::uint32_t R() const { return Segment::Load(m_words.data(), 4); }

        // Takes both positions as the ring holds them now, so SetWords has to come before it. The
        // checks are EXPECT because a gtest ASSERT cannot be used in a function that returns a
        // value.
        std::unique_ptr<Buff> View(Buff::Role role)
        {
            auto b = std::make_unique<Buff>(Base(), m_size, role);
            EXPECT_TRUE(b->LoadOwn());
            EXPECT_TRUE(b->LoadPeer());
            return b;
        }

    private:
        std::vector<std::uint32_t> m_words;
        std::uint32_t m_size;
    };

    void Write(Buff& b, const std::string& s)
    {
        b.Write(reinterpret_cast<const Platform::byte*>(s.data()), static_cast<std::uint32_t>(s.size()));
    }
}

TEST(SharedMemRingTest, Arithmetic)
{
    struct Case
    {
        const char* what;
        std::uint32_t size;
        std::uint32_t start;  // both positions
        std::uint32_t write;
        std::uint32_t ready;  // after the write
        std::uint32_t w;      // write position after the write
    };
    // One byte of the ring stays free, since equal positions mean empty; hence the S - 1 limit. In
    // "write spanning the end" the bytes go to 6, 7, 0, 1 and 2, and the write position becomes 6
    // + 5 - 8 = 3.
    const Case cases[] = {
        {"empty ring", 8, 0, 0, 0, 0},
        {"write ending exactly at the end wraps to 0", 8, 3, 5, 5, 0},
        {"full ring holds S - 1", 8, 0, 7, 7, 7},
        {"full ring across the end", 8, 5, 7, 7, 4},
        {"write spanning the end", 8, 6, 5, 5, 3},
        {"smallest ring", 2, 1, 1, 1, 0},
        {"odd size, one byte before the end", 61, 59, 1, 1, 60},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Ring ring(c.size);
        ring.SetWords(c.start, c.start);
        auto writer = ring.View(Buff::Writer);
        auto reader = ring.View(Buff::Reader);
        EXPECT_EQ(writer->BytesForWrite(), c.size - 1);

        const std::string bytes = Pattern(c.write, c.start + 1);
        Write(*writer, bytes);
        EXPECT_EQ(ring.W(), c.w);
        EXPECT_EQ(writer->BytesForRead(), c.ready);
        EXPECT_EQ(writer->BytesForWrite(), c.size - 1 - c.ready);

        // The reader's view was loaded while both positions were equal, so it learns of the
        // written bytes only by loading the peer's position again. The writer below gets its free
        // space back in the same way.
        ASSERT_TRUE(reader->LoadPeer());
        EXPECT_EQ(reader->BytesForRead(), c.ready);
        EXPECT_EQ(Text(reader->Read()), bytes);  // in order, across the end
        EXPECT_EQ(ring.R(), c.w);
        EXPECT_EQ(reader->BytesForRead(), 0u);
        ASSERT_TRUE(writer->LoadPeer());
        EXPECT_EQ(writer->BytesForWrite(), c.size - 1);
    }
}

TEST(SharedMemRingTest, ReadyCountsFollowBothPositions)
{
    struct Case { std::uint32_t w, r, size, ready; };
    for (const Case& c : {Case{0, 0, 8, 0}, Case{7, 0, 8, 7}, Case{0, 1, 8, 7}, Case{3, 4, 8, 7}, Case{4, 3, 8, 1},
                          Case{0, 7, 8, 1}, Case{1, 0, 2, 1}})
    {
        EXPECT_EQ(Buff::Ready(c.w, c.r, c.size), c.ready) << c.w << " " << c.r;
        // Advance undoes Ready: for w 3, r 4, size 8, Ready gives 3 - 4 + 8 = 7, and moving 7 on
        // from 4 gives 11 - 8 = 3, which is w again.
        EXPECT_EQ(Buff::Advance(c.r, c.ready, c.size), c.w) << c.w << " " << c.r;
    }
}

TEST(SharedMemRingTest, PositionsOutsideTheRingAreRefusedAndTheLastGoodOneStays)
{
    Ring ring(16);
    ring.SetWords(5, 2);
    auto reader = ring.View(Buff::Reader);
    EXPECT_EQ(reader->BytesForRead(), 3u);
    // Valid positions are 0 to 15, so 16 is the smallest bad one. After each refusal the reader
    // must still count 5 - 2 = 3 bytes from the last position it accepted.
    for (std::uint32_t bad : {16u, 17u, 0x80000000u, 0xFFFFFFFFu})
    {
        ring.SetWords(bad, 2);
        EXPECT_FALSE(reader->LoadPeer()) << bad;
        EXPECT_EQ(reader->BytesForRead(), 3u);
    }

    // The read position is the reader's own and the writer's peer, so the same bad word fails
    // LoadOwn in one role and LoadPeer in the other. The views are built directly because View
    // expects both loads to succeed.
    ring.SetWords(0, 16);
    Buff own(ring.Base(), 16, Buff::Reader);
    EXPECT_FALSE(own.LoadOwn());
    Buff writer(ring.Base(), 16, Buff::Writer);
    EXPECT_TRUE(writer.LoadOwn());
    EXPECT_FALSE(writer.LoadPeer());
}

TEST(SharedMemRingTest, AWriterAndAReaderStreamThroughASmallRingOnTwoThreads)
{
    // A ring of 61 holds 60 bytes, so a stream of 1048576 bytes goes round it more than 17000
    // times.
    Ring ring(61);
    auto writer = ring.View(Buff::Writer);
    auto reader = ring.View(Buff::Reader);
    const std::string all = Pattern(1 << 20);

    std::thread producer([&]() {
        std::size_t sent = 0;
        std::size_t chunk = 1;
        while (sent < all.size())
        {
            ASSERT_TRUE(writer->LoadPeer());
            // The free space has to cap n, as writing more than that is fatal. The other two terms
            // are at least 1 here, so n is 0 only when the ring is full.
            const std::size_t n = std::min<std::size_t>({chunk, writer->BytesForWrite(), all.size() - sent});
            if (n == 0)
            {
                std::this_thread::yield();
                continue;
            }
            writer->Write(reinterpret_cast<const Platform::byte*>(all.data()) + sent, static_cast<std::uint32_t>(n));
            sent += n;
            // Steps through 1 to 97 and back to 1. Chunks over 60 never fit whole, so they also
            // try writes that fill all the free space.
            chunk = chunk % 97 + 1;
        }
    });
    std::string got;
    while (got.size() < all.size())
    {
        ASSERT_TRUE(reader->LoadPeer());
        const Utils::ByteArray piece = reader->Read();
        if (piece.Size() == 0)
            std::this_thread::yield();
        got += Text(piece);
    }
    producer.join();
    EXPECT_TRUE(got == all);
}

TEST(SharedMemRingTest, ReadReusesTheCallersArrayOnlyWhenNoOneElseHoldsIt)
{
    Ring ring(16);
    auto writer = ring.View(Buff::Writer);
    auto reader = ring.View(Buff::Reader);
    const auto pass = [&](const std::string& bytes, Utils::ByteArray& out) {
        Write(*writer, bytes);
        EXPECT_TRUE(reader->LoadPeer());
        EXPECT_EQ(reader->Read(out), bytes.size());
        EXPECT_EQ(Text(out), bytes);
        // Gives the writer back the space just read; without it the free count would shrink with
        // each pass until a Write became fatal.
        EXPECT_TRUE(writer->LoadPeer());
    };

    Utils::ByteArray out;
    pass("abc", out);
    const Platform::byte* first = out.GetData();
    pass("de", out);
    EXPECT_EQ(out.GetData(), first);  // sole owner, large enough: no new array

    // The copy shares the array with out, so the next Read may no longer write into it.
    const Utils::ByteArray kept = out;
    pass("fg", out);
    EXPECT_EQ(Text(kept), "de");  // the held copy keeps its bytes
    EXPECT_FALSE(out.SharesBufferWith(kept));

    // These 15 bytes are all that a ring of 16 can hold.
    pass("longer than two", out);  // more than the array holds: a new one
    EXPECT_EQ(reader->Read(out), 0u);
    EXPECT_EQ(Text(out), "longer than two");  // nothing to read leaves the array alone
}

TEST(SharedMemRingDeathTest, WritingMoreThanTheFreeBytesIsFatal)
{
    Ring ring(8);
    auto writer = ring.View(Buff::Writer);
    // Eight bytes are one more than the ring holds; let through, they would bring the write
    // position back to the read position and the full ring would look empty. The text is a regular
    // expression, hence the escaped parentheses.
    EXPECT_DEATH(Write(*writer, "12345678"), "BytesForWrite\\(\\) >= size");
}

TEST(SharedMemSegmentTest, ServerRingSizes)
{
    struct Case { int a, b; bool ok; std::uint32_t s1, s2; };
    // The first size is rounded up to a multiple of 4, which keeps the second ring's positions
    // aligned; the second is taken as given. The minimum of 2 applies to the size asked for, so 1
    // is refused although it would round up to 4. The fixed part adds 40 bytes: 2147483600 + 7 +
    // 40 = 2147483647.
    const Case cases[] = {
        {16384, 16384, true, 16384, 16384}, {5, 7, true, 8, 7}, {2, 2, true, 4, 2},
        {0, 16, false, 0, 0}, {16, -3, false, 0, 0}, {1, 16, false, 0, 0}, {16, 1, false, 0, 0},
        {2147483600, 7, true, 2147483600, 7},  // 2147483647 bytes in all: the largest segment
        {2147483600, 8, false, 0, 0}, {2147483647, 2147483647, false, 0, 0},
    };
    for (const Case& c : cases)
    {
        std::uint32_t s1 = 0;
        std::uint32_t s2 = 0;
        EXPECT_EQ(Segment::ServerRingSizes(c.a, c.b, s1, s2), c.ok) << c.a << " " << c.b;
        if (c.ok)
        {
            EXPECT_EQ(s1, c.s1);
            EXPECT_EQ(s2, c.s2);
        }
    }
}

TEST(SharedMemSegmentTest, ANewSegmentPassesTheClientsChecksAndTakesOneClient)
{
    // 8 + 12 + 40 = 60 bytes, or 15 words. The non-zero fill proves that the zeros counted below
    // were written by InitServerSegment.
    std::vector<std::uint32_t> mem(Segment::SegmentSize(8, 12) / 4, 0xA5A5A5A5u);
    Segment::InitServerSegment(mem.data(), 8, 12);
    EXPECT_EQ(mem[0], Segment::c_magic);
    EXPECT_EQ(std::count(mem.begin() + 3, mem.end(), 0u), static_cast<long>(mem.size() - 3));

    Segment::ClientView view;
    EXPECT_EQ(Segment::CheckClientSegment(mem.data(), mem.size() * 4, view), L"");
    EXPECT_EQ(view.s1, 8u);
    EXPECT_EQ(view.s2, 12u);
    EXPECT_EQ(Narrow(Segment::CheckClientSegment(mem.data(), mem.size() * 4 - 1, view)),
              "segment of 59 bytes is too small for rings of 8 and 12 bytes");

    struct Case { std::uint32_t before; bool attaches; };
    // Of these values only AttachedClient turns a client away, and then the word must stay as it
    // was. A segment whose client has gone can be taken again, and so can one with an unknown
    // value such as 77.
    for (const Case& c : {Case{Segment::AttachedNone, true}, Case{Segment::AttachedClient, false},
                          Case{Segment::AttachedGone, true}, Case{77, true}})
    {
        mem[Segment::WordAttached / 4] = c.before;
        EXPECT_EQ(Segment::AttachClient(mem.data()), c.attaches) << c.before;
        EXPECT_EQ(mem[Segment::WordAttached / 4], c.attaches ? 1u : c.before);
    }
}

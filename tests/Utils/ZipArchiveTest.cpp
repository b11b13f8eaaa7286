/*
 * Builds small archives with the ZipTest helpers in a temporary directory and reads them back
 * through ZipArchive and its items. The archive acts as a cursor: First, Next and SetCurrent
 * choose the entry in focus, and Current gives the item whose data is then read piece by piece.
 * The entry helpers can store a false size or CRC-32, which lets the tests tell a wrong check sum
 * from data of the wrong length. Misuse of the read states is checked in death tests, as it ends
 * the process instead of throwing.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Utils/ZipArchive.h"
#include "JsonTestHelpers.h"
#include "UtilsTestHelpers.h"
#include "ZipTestHelpers.h"

using UtilsTest::AssertText;
using Utils::ZipArchive;
namespace fs = boost::filesystem;

namespace
{
    std::wstring W(const fs::path& p) { return p.wstring(); }

    // The zip exceptions expected in these tests carry their own class name as their text, so that
    // name is what gets compared.
    template<class E>
    std::wstring Error(const std::function<void ()>& f)
    {
        return JsonTest::ErrorText<E>(f);
    }

    // Reads the entry in focus to its end in pieces of 'piece' bytes.
    std::string ReadAll(Utils::ZipItemBase& item, int piece, std::vector<int>* sizes = nullptr)
    {
        std::string res;
        std::vector<Platform::byte> buffer;
        bool end = false;
        while (!end)
        {
            // Read replaces the buffer's content and returns true once the entry has ended. The
            // last call can deliver no bytes, so the buffer is appended before the flag is looked
            // at again.
            end = item.Read(buffer, piece);
            res.append(buffer.begin(), buffer.end());
            if (sizes != nullptr)
                sizes->push_back(static_cast<int>(buffer.size()));
        }
        return res;
    }

    struct ZipArchiveTest : ::testing::Test
    {
        UtilsTest::TempDir dir;
        // Needs dir to be constructed first, so it must stay declared after it.
        fs::path zip = dir.Path() / "a.zip";
    };
}

TEST_F(ZipArchiveTest, CursorWalksTheEntries)
{
    ZipTest::WriteZip(zip, {ZipTest::File("one", "1"), ZipTest::File("two", "22"), ZipTest::File("three", "333")});
    ZipArchive archive(W(zip));
    EXPECT_EQ(archive.Count(), 3);
    EXPECT_FALSE(archive.Eof());
    Utils::ZipItemBase& first = archive.Current();
    EXPECT_EQ(first.Name(), "one");
    EXPECT_EQ(first.Size(), 1u);
    EXPECT_TRUE(first.NameComplete());
    EXPECT_FALSE(first.IsLink());

    EXPECT_TRUE(archive.Next());
    EXPECT_EQ(archive.Current().Name(), "two");
    EXPECT_TRUE(archive.Next());
    EXPECT_EQ(archive.Current().Name(), "three");
    EXPECT_FALSE(archive.Next());
    EXPECT_TRUE(archive.Eof());
    // Past the last entry there is no current item, so Current throws, while a further Next just
    // returns false again.
    EXPECT_EQ(Error<ZipArchive::ZipExceptionGeneral>([&]() { archive.Current(); }), L"ZipExceptionGeneral");
    EXPECT_FALSE(archive.Next());

    archive.First();
    // The item made for an entry survives a full walk: coming back gives the same object, so a
    // reference kept from before still works.
    EXPECT_EQ(&archive.Current(), &first);
    EXPECT_EQ(&archive.Item(0), &first);
    // Positions count from 0, so with three entries 2 is the last good one.
    EXPECT_TRUE(archive.PosIsOK(2));
    EXPECT_FALSE(archive.PosIsOK(3));
}

TEST_F(ZipArchiveTest, OpeningFailures)
{
    EXPECT_EQ(Error<ZipArchive::ZipExceptionFileOpen>([&]() { ZipArchive a(W(dir.Path() / "missing.zip")); }),
              L"ZipExceptionFileOpen");
    ZipTest::WriteFile(zip, "not a zip archive at all");
    EXPECT_EQ(Error<ZipArchive::ZipExceptionFileOpen>([&]() { ZipArchive a(W(zip)); }), L"ZipExceptionFileOpen");
    // An archive without entries: the library refuses to open the bare end record, and one
    // behind a preamble (as self-extracting archives have) opens and has nothing in it.
    ZipTest::WriteZip(zip, {});
    EXPECT_EQ(Error<ZipArchive::ZipExceptionFileOpen>([&]() { ZipArchive a(W(zip)); }), L"ZipExceptionFileOpen");
    // The argument is built in full before WriteFile opens, and thereby truncates, the same file.
    ZipTest::WriteFile(zip, "preamble" + ZipTest::ReadFile(zip));
    EXPECT_EQ(Error<ZipArchive::ZipExceptionGeneral>([&]() { ZipArchive a(W(zip)); }), L"ZipExceptionGeneral");
}

TEST_F(ZipArchiveTest, ReadingInPieces)
{
    const std::string data = ZipTest::Noise(100000);
    ZipTest::WriteZip(zip, {ZipTest::File("big", data)});
    ZipArchive archive(W(zip));
    Utils::ZipItemBase& item = archive.Current();
    std::vector<int> sizes;
    EXPECT_EQ(ReadAll(item, 65536, &sizes), data);
    // 100000 bytes in pieces of 65536 leave 34464 for the second call. That call does not report
    // the end yet; a third one does, with an empty buffer.
    EXPECT_EQ(sizes, (std::vector<int>{65536, 34464, 0}));

    // An item read to its end must be started again explicitly, since reading on in that state is
    // an assertion failure. The first read of a fresh item needs no such call.
    item.FileBeginRead();
    EXPECT_EQ(ReadAll(item, 1000), data);

    // Leaving in the middle and coming back starts again.
    std::vector<Platform::byte> buffer;
    item.FileBeginRead();
    EXPECT_FALSE(item.Read(buffer, 10));
    item.FileBeginRead();
    EXPECT_EQ(ReadAll(item, 4096), data);
}

TEST_F(ZipArchiveTest, SetCurrentIgnoresCase)
{
    // The entry searched for is the second one, so success requires the cursor to move.
    ZipTest::WriteZip(zip, {ZipTest::File("x.bin", "x"), ZipTest::File("a.txt", "a")});
    ZipArchive archive(W(zip));
    EXPECT_TRUE(archive.SetCurrent("A.TXT"));
    EXPECT_EQ(archive.Current().Name(), "a.txt");
    EXPECT_FALSE(archive.SetCurrent("b.txt"));
    // A failed search does not restore the earlier position: the cursor is left at the end and
    // Current can't be used until it is moved.
    EXPECT_TRUE(archive.Eof());
}

TEST_F(ZipArchiveTest, DataThatLiesIsCaught)
{
    const std::string data = ZipTest::Noise(5000);
    ZipTest::Entry badCrc = ZipTest::File("crc", data);
    badCrc.crc = 12345;
    ZipTest::Entry longer = ZipTest::File("longer", data);
    // Claims 5100 bytes where the deflated stream yields 5000, so the data runs out early and the
    // general exception is raised.
    longer.size = data.size() + 100;
    ZipTest::Entry shorter = ZipTest::File("shorter", data);
    // Claims 4900 of 5000 bytes. Reading stops at the claimed size, and the check sum of those
    // 4900 bytes can't match the one stored for all 5000, hence the CRC exception below.
    shorter.size = data.size() - 100;
    ZipTest::Entry storedLonger = ZipTest::File("stored", data);
    storedLonger.deflate = false;
    // Stored without compression, the entry has 5000 bytes in the archive but claims 10000, so
    // this covers running out of input on the path without inflation.
    storedLonger.size = data.size() * 2;
    ZipTest::WriteZip(zip, {badCrc, longer, shorter, storedLonger});

    ZipArchive archive(W(zip));
    EXPECT_EQ(Error<ZipArchive::ZipExceptionBadCRC>([&]() { ReadAll(archive.Current(), 4096); }),
              L"ZipExceptionBadCRC");
    // Next must work after a failed read too, or the remaining entries could not be reached.
    ASSERT_TRUE(archive.Next());
    EXPECT_EQ(Error<ZipArchive::ZipExceptionGeneral>([&]() { ReadAll(archive.Current(), 4096); }),
              L"ZipExceptionGeneral");
    ASSERT_TRUE(archive.Next());
    EXPECT_EQ(Error<ZipArchive::ZipExceptionBadCRC>([&]() { ReadAll(archive.Current(), 4096); }),
              L"ZipExceptionBadCRC");
    ASSERT_TRUE(archive.Next());
    EXPECT_EQ(Error<ZipArchive::ZipExceptionGeneral>([&]() { ReadAll(archive.Current(), 4096); }),
              L"ZipExceptionGeneral");

    // Leaving a bad entry in the middle checks nothing.
    archive.First();
    std::vector<Platform::byte> buffer;
    EXPECT_FALSE(archive.Current().Read(buffer, 100));
    EXPECT_NO_THROW(archive.Next());
}

TEST_F(ZipArchiveTest, LongNamesAndLinksAreMarked)
{
    // For a symbolic link the entry's data is the target path; the link mark itself is in the
    // attributes.
    ZipTest::Entry link = ZipTest::File("l", "/etc/passwd");
    link.link = true;
    ZipTest::WriteZip(zip, {ZipTest::File(std::string(1500, 'n'), "x"), link,
                            ZipTest::File(std::string(1023, 'm'), "y")});
    ZipArchive archive(W(zip));
    // Names are cut at 1024 bytes: of 1500 characters the first 1024 are kept and NameComplete
    // turns false. The name of 1023 below still fits whole.
    EXPECT_FALSE(archive.Current().NameComplete());
    EXPECT_EQ(archive.Current().Name(), std::string(1024, 'n'));
    archive.Next();
    EXPECT_TRUE(archive.Current().IsLink());
    archive.Next();
    EXPECT_TRUE(archive.Current().NameComplete());
    EXPECT_EQ(archive.Current().Name().size(), 1023u);
}

TEST_F(ZipArchiveTest, ReadStatesAreContracts)
{
    ZipTest::WriteZip(zip, {ZipTest::File("one", "1"), ZipTest::File("two", "2")});
    // EXPECT_DEATH runs its block in a child process, so each block opens the archive for itself
    // and leaves nothing behind in this one.
    EXPECT_DEATH(
        {
            ZipArchive archive(W(zip));
            ReadAll(archive.Current(), 16);
            int read = 0;
            char c;
            archive.Current().FileRead(&c, 1, read);
        },
        AssertText("m_state != stFileReadDone"));
    // The reference stays valid after Next, but its item has lost the focus and may not start
    // reading.
    EXPECT_DEATH(
        {
            ZipArchive archive(W(zip));
            Utils::ZipItemBase& first = archive.Current();
            archive.Next();
            first.FileBeginRead();
        },
        AssertText("m_state != stUnfocused"));
    EXPECT_DEATH(
        {
            ZipArchive archive(W(zip));
            std::vector<Platform::byte> buffer;
            archive.Current().Read(buffer, 0);
        },
        AssertText("maxBytes > 0"));
    // Index 1 is in range for two entries, but the cursor has not been there yet and no item
    // exists for it. Index 5 fails the range check instead.
    EXPECT_DEATH(ZipArchive(W(zip)).Item(1), AssertText("m_items[indx] != 0"));
    EXPECT_DEATH(ZipArchive(W(zip)).Item(5), AssertText("index < m_list.size()"));
}

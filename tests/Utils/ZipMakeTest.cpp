/*
 * Runs Utils::ZipMake on files created in a temporary directory and inspects the result with
 * minizip directly, so that the writer is not judged by the project's own reader. Source creates
 * the input files, Entries reads back names, data and header fields, and Names reduces that to the
 * order of the entries. The failure tests compare the target's bytes before and after, and list
 * the directory to find leftovers.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unzip.h>

#include "Utils/StringUtils.h"
#include "Utils/ZipMake.h"
#include "JsonTestHelpers.h"
#include "UtilsTestHelpers.h"
#include "ZipTestHelpers.h"

using ZipTest::ReadFile;
using ZipTest::WriteFile;
namespace fs = boost::filesystem;

namespace
{
    // One entry as read back; info holds the header fields as minizip reports them.
    struct Stored
    {
        std::string name;
        std::string data;
        unz_file_info64 info;
    };

    // Every entry of an archive, read with minizip directly.
    std::vector<Stored> Entries(const fs::path& zip)
    {
        std::vector<Stored> res;
        unzFile uf = unzOpen64(zip.string().c_str());
        // ASSERT_NE can't be used in a function that returns a value, so a failed open is recorded
        // here and the return below keeps the null handle from being used.
        EXPECT_NE(uf, nullptr);
        if (uf == nullptr)
            return res;
        for (int st = unzGoToFirstFile(uf); st == UNZ_OK; st = unzGoToNextFile(uf))
        {
            Stored s;
            // Minizip ends the name with a zero only if it is shorter than the buffer, so names in
            // these tests must stay below 2048 bytes.
            char name[2048];
            unzGetCurrentFileInfo64(uf, &s.info, name, sizeof(name), nullptr, 0, nullptr, 0);
            s.name = name;
            unzOpenCurrentFile(uf);
            char buf[4096];
            int n;
            // Ends on 0 at the end of the data and on a negative error code alike.
            while ((n = unzReadCurrentFile(uf, buf, sizeof(buf))) > 0)
                s.data.append(buf, static_cast<std::size_t>(n));
            // After a complete read, closing is where minizip reports a CRC-32 mismatch.
            EXPECT_EQ(unzCloseCurrentFile(uf), UNZ_OK);
            res.push_back(s);
        }
        unzClose(uf);
        return res;
    }

    std::vector<std::string> Names(const fs::path& zip)
    {
        std::vector<std::string> names;
        for (const Stored& s : Entries(zip))
            names.push_back(s.name);
        return names;
    }

    std::string Error(const std::function<void ()>& f)
    {
        return Utils::WstringToUtf8(JsonTest::ErrorText<ESS::Exception>(f));
    }

    struct ZipMakeTest : ::testing::Test
    {
        UtilsTest::TempDir dir;
        fs::path zip = dir.Path() / "out.zip";
        fs::path root = dir.Path() / "r";

        // Creates the missing directories as well, so 'rel' may contain subdirectories, and
        // returns the path to hand to ZipMake.
        fs::path Source(const std::string& rel, const std::string& data)
        {
            fs::create_directories((root / rel).parent_path());
            WriteFile(root / rel, data);
            return root / rel;
        }
    };
}

TEST_F(ZipMakeTest, EmptyListGivesAnArchiveWithoutEntries)
{
    Utils::ZipMake(zip, {}, fs::path(), Utils::ZipNameMap());
    // Only the end record of the central directory, saying 0 entries.
    EXPECT_EQ(ReadFile(zip), std::string("PK\x05\x06", 4) + std::string(18, '\0'));
}

TEST_F(ZipMakeTest, EntryNames)
{
    const fs::path a = Source("a.txt", "A");
    const fs::path y = Source("x/y.log", "Y");
    const fs::path z = Source("x/z.log", "Z");
    // A name from the map is used in place of the one derived from the path. y has no mapping, and
    // z comes out named in the same way as y despite having one.
    Utils::ZipNameMap names{{a, L"docs/a.txt"}, {z, L""}};

    Utils::ZipMake(zip, {a, y, z}, root, names);
    EXPECT_EQ(Names(zip), (std::vector<std::string>{"docs/a.txt", "x/y.log", "x/z.log"}));
    // Without a root only the file name is left: x/y.log becomes y.log.
    Utils::ZipMake(zip, {a, y, z}, fs::path(), names);
    EXPECT_EQ(Names(zip), (std::vector<std::string>{"docs/a.txt", "y.log", "z.log"}));

    const fs::path u = Source("\xC3\xA9t\xC3\xA9.txt", "U");
    Utils::ZipMake(zip, {u}, fs::path(), Utils::ZipNameMap{{u, L"d/\x00E9\x4E2D"}});
    const std::vector<Stored> stored = Entries(zip);
    ASSERT_EQ(stored.size(), 1u);
    // The wide name is stored as UTF-8: U+00E9 gives C3 A9 and U+4E2D gives E4 B8 AD.
    EXPECT_EQ(stored[0].name, "d/\xC3\xA9\xE4\xB8\xAD");
    EXPECT_EQ(stored[0].info.flag & (1u << 11), 0u);  // no UTF-8 flag
}

TEST_F(ZipMakeTest, EntryParameters)
{
    // Half noise, half a run of one letter: 32768 bytes of which the second half packs to almost
    // nothing, so the compressed size checked at the end must be smaller.
    const std::string data = ZipTest::Noise(16384) + std::string(16384, 'x');
    const fs::path exact = Source("exact", ZipTest::Noise(16384));
    const fs::path empty = Source("empty", "");
    const fs::path mixed = Source("mixed", data);
    Utils::ZipMake(zip, {exact, empty, mixed}, fs::path(), Utils::ZipNameMap());
    const std::vector<Stored> stored = Entries(zip);
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[0].data, ZipTest::Noise(16384));
    EXPECT_EQ(stored[1].data, "");
    EXPECT_EQ(stored[2].data, data);
    for (const Stored& s : stored)
    {
        EXPECT_EQ(s.info.compression_method, 8u) << s.name;
        // Minizip stores the month plus one, at bit 5 of the date half: 1 * 32 << 16 is
        // 0x00200000.
        EXPECT_EQ(s.info.dosDate, 0x00200000u) << s.name;  // all-zero date fields, as minizip stores them
        EXPECT_EQ(s.info.external_fa, 0u) << s.name;
        EXPECT_EQ(s.info.internal_fa, 0u) << s.name;
    }
    EXPECT_LT(stored[2].info.compressed_size, data.size());
}

TEST_F(ZipMakeTest, FailuresKeepTheEarlierArchiveAndLeaveNoPartialOne)
{
    const fs::path a = Source("a", "A");
    Utils::ZipMake(zip, {a}, fs::path(), Utils::ZipNameMap());
    const std::string before = ReadFile(zip);

    const fs::path missing = root / "missing";
    // The readable file comes first, so the failure arrives in the middle of the list rather than
    // before any work.
    EXPECT_EQ(Error([&]() { Utils::ZipMake(zip, {a, missing}, fs::path(), Utils::ZipNameMap()); }),
              "Can't read file " + missing.string());
    EXPECT_EQ(ReadFile(zip), before);

    // Lands beside the root, not in it, so its name relative to the root would climb out with
    // "..".
    const fs::path outsideRoot = Source("../elsewhere", "E");
    EXPECT_EQ(Error([&]() { Utils::ZipMake(zip, {outsideRoot}, root, Utils::ZipNameMap()); }),
              "Can't add file to zip ../elsewhere");
    // Names from the map are held to the same rule. The second goes down one level and up two,
    // with backslashes as separators, and the message repeats it unchanged.
    for (const std::wstring& bad : {std::wstring(L"/abs"), std::wstring(L"a\\..\\..\\b"), std::wstring(L"..")})
    {
        EXPECT_EQ(Error([&]() { Utils::ZipMake(zip, {a}, fs::path(), Utils::ZipNameMap{{a, bad}}); }),
                  "Can't add file to zip " + Utils::WstringToUtf8(bad));
    }
    EXPECT_EQ(ReadFile(zip), before);
    // The listing would show any temporary file left by the failed runs; "elsewhere" is the input
    // made above.
    EXPECT_EQ(ZipTest::Tree(dir.Path()), (std::vector<std::string>{"elsewhere", "out.zip", "r", "r/a"}));

    // With no earlier archive to keep, a failed run must not leave a file at the target path.
    fs::remove(zip);
    EXPECT_THROW(Utils::ZipMake(zip, {missing}, fs::path(), Utils::ZipNameMap()), ESS::Exception);
    EXPECT_FALSE(fs::exists(zip));
}

TEST_F(ZipMakeTest, ArchiveThatCannotBeCreated)
{
    const fs::path a = Source("a", "A");
    // The parent directories don't exist and ZipMake does not create them.
    const fs::path bad = dir.Path() / "no" / "such" / "x.zip";
    EXPECT_EQ(Error([&]() { Utils::ZipMake(bad, {a}, fs::path(), Utils::ZipNameMap()); }),
              "Can't open zip " + bad.string());
}

TEST_F(ZipMakeTest, ExistingArchiveIsReplaced)
{
    WriteFile(zip, "old junk that is not an archive");
    const fs::path a = Source("a", "A");
    Utils::ZipMake(zip, {a}, fs::path(), Utils::ZipNameMap());
    EXPECT_EQ(Names(zip), std::vector<std::string>{"a"});
}

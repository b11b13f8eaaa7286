/*
 * Extracts small archives into a temporary folder and checks both the outcome and the tree left on
 * disk. A typical test writes a.zip, runs DoUnzip into "out" and compares the listing; the
 * fixture's Error does the first two steps and returns the text of the expected exception. Entries
 * are handled in archive order, so those ahead of a failing one stay extracted while the failing
 * one leaves no file. Two tests go elsewhere: one drives UnzipTarget directly to get between
 * writing and renaming, another runs the demonstration, which extracts into "ext" beside the
 * archive.
 */
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include <QTextCodec>

#include "Utils/Unzip.h"
#include "Utils/UnzipSelfTest.h"
#include "Utils/UnzipTarget.h"
#include "Utils/ZipArchive.h"
#include "Utils/ZipMake.h"
#include "JsonTestHelpers.h"
#include "UtilsTestHelpers.h"
#include "ZipTestHelpers.h"

using Utils::Unzip;
using ZipTest::File;
using ZipTest::ReadFile;
using ZipTest::Tree;
namespace fs = boost::filesystem;

namespace
{
    // QString::fromStdString reads the bytes as UTF-8, so the paths keep their non-ASCII names.
    QString Q(const fs::path& p) { return QString::fromStdString(p.string()); }

    // Takes folders and the entries whose names end in ".keep", reading a byte of every other one.
    class KeepFilter : public Utils::IUnzipFileFilter
    {
    public:
        // Records the names in the order of the calls. Reading a byte before refusing shows that a
        // filter may look into an entry's content and still turn it down.
        bool ExtractItem(Utils::ZipItemBase& item, QString name) override
        {
            names.push_back(name.toStdString());
            if (Unzip::IsDir(name) || name.endsWith(".keep"))
                return true;
            std::vector<Platform::byte> buffer;
            item.FileBeginRead();
            item.Read(buffer, 1);
            return false;
        }

        std::vector<std::string> names;
    };

    // An archive, the folder it goes to, and a folder beside it that must stay untouched.
    struct UnzipTest : ::testing::Test
    {
        // Must stay the first member: the paths below are initialised from it in the order of
        // declaration.
        UtilsTest::TempDir dir;
        fs::path zip = dir.Path() / "a.zip";
        fs::path out = dir.Path() / "out";
        fs::path outside = dir.Path() / "outside";

        // Creates just the neighbouring folder. The target is left to DoUnzip, so a test can tell
        // from its absence that nothing was extracted.
        void SetUp() override { fs::create_directories(outside); }

        // Writes the archive anew on each call but leaves the target as it is, so successive calls
        // in a test build on the same tree. Without a limit given there is none, which keeps size
        // checks out of tests about other errors.
        template<class E>
        std::wstring Error(const std::vector<ZipTest::Entry>& entries, bool overwrite = false,
                           std::uint64_t limit = Unzip::c_noSizeLimit)
        {
            ZipTest::WriteZip(zip, entries);
            return JsonTest::ErrorText<E>([&]() { Unzip::DoUnzip(Q(zip), Q(out), overwrite, "UTF-8", nullptr, limit); });
        }
    };
}

TEST_F(UnzipTest, ExtractsFoldersAndFiles)
{
    // The folders e and e/g have no entries of their own and must come from the file's name. The
    // empty file "top" must appear although it has no data to write.
    ZipTest::WriteZip(zip, {File("d/", ""), File("d/f.txt", "text"), File("e/g/h.bin", ZipTest::Noise(200000)),
                            File("top", "")});
    Unzip::DoUnzip(Q(zip), Q(out), false, "UTF-8", nullptr);
    EXPECT_EQ(Tree(out), (std::vector<std::string>{"d", "d/f.txt", "e", "e/g", "e/g/h.bin", "top"}));
    EXPECT_EQ(ReadFile(out / "d/f.txt"), "text");
    EXPECT_EQ(ReadFile(out / "e/g/h.bin"), ZipTest::Noise(200000));
    EXPECT_EQ(ReadFile(out / "top"), "");

    // A folder entry for a folder that exists already is fine.
    ZipTest::WriteZip(zip, {File("d/", "")});
    EXPECT_NO_THROW(Unzip::DoUnzip(Q(zip), Q(out) + "/", false, "UTF-8", nullptr));
}

TEST_F(UnzipTest, UnknownCodecCreatesNothing)
{
    ZipTest::WriteZip(zip, {File("f", "x")});
    EXPECT_EQ(JsonTest::ErrorText<Unzip::BadCodecName>(
                  [&]() { Unzip::DoUnzip(Q(zip), Q(out), false, "no-such-codec", nullptr); }),
              L"BadCodecName");
    // The codec name is checked before the target folder is made, so a bad one leaves nothing to
    // clean up.
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(UnzipTest, OverwritingIsTheCallersChoice)
{
    fs::create_directories(out);
    ZipTest::WriteFile(out / "b", "a much longer old content");
    ZipTest::WriteZip(zip, {File("a", "new a"), File("b", "new b"), File("c", "new c")});
    EXPECT_EQ(JsonTest::ErrorText<Unzip::FileExists>([&]() { Unzip::DoUnzip(Q(zip), Q(out), false, "UTF-8", nullptr); }),
              L"FileExists");
    // Extraction stops at the first taken name: "a" was already written, "b" keeps its content and
    // "c" is not reached.
    EXPECT_EQ(Tree(out), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(ReadFile(out / "b"), "a much longer old content");

    Unzip::DoUnzip(Q(zip), Q(out), true, "UTF-8", nullptr);
    // The old content had 25 bytes and the new has 5, so a file written over in place without
    // being cut would show the old tail here.
    EXPECT_EQ(ReadFile(out / "b"), "new b");
    EXPECT_EQ(Tree(out), (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(UnzipTest, FilterDecidesAndLeavesNoTrace)
{
    ZipTest::WriteZip(zip, {File("d/", ""), File("d/x.keep", "1"), File("d/y.skip", "2"), File("z/w.skip", "3")});
    KeepFilter filter;
    Unzip::DoUnzip(Q(zip), Q(out), false, "UTF-8", &filter);
    // The filter is asked about folder entries too, and in the archive's order.
    EXPECT_EQ(filter.names, (std::vector<std::string>{"d/", "d/x.keep", "d/y.skip", "z/w.skip"}));
    // The folder z is missing because its one file was refused: a parent folder is made for an
    // accepted file, not for the question.
    EXPECT_EQ(Tree(out), (std::vector<std::string>{"d", "d/x.keep"}));
}

TEST_F(UnzipTest, NamesInALegacyCodePage)
{
    // "Тест.txt" in IBM 866.
    ZipTest::WriteZip(zip, {File("\x92\xA5\xE1\xE2.txt", "cp866")});
    // The four letters take one byte each in the archive and two each in the UTF-8 name on disk.
    Unzip::DoUnzip(Q(zip), Q(out), false, "IBM 866", nullptr);
    EXPECT_EQ(ReadFile(out / "\xD0\xA2\xD0\xB5\xD1\x81\xD1\x82.txt"), "cp866");
}

TEST_F(UnzipTest, HostileNamesAreRefusedAndWriteNothing)
{
    // For a link entry the content is the path it points to.
    ZipTest::Entry link = File("l", "/etc/passwd");
    link.link = true;
    // The expected error text is the target folder, a slash and the refused name. Folder entries
    // fail with CantCreatePath and the others with CantSaveFile. The name of 1500 letters is
    // reported cut to its first 1024.
    struct Case { std::vector<ZipTest::Entry> entries; std::string refused; bool folder; };
    const Case cases[] = {
        {{File("../x", "evil")}, "../x", false},
        {{File("/abs", "evil")}, "/abs", false},
        {{File("..\\x", "evil")}, "..\\x", false},
        {{File("a/../../x", "evil")}, "a/../../x", false},
        {{File("C:x", "evil")}, "C:x", false},
        {{File("../d/", "")}, "../d/", true},
        {{File(std::string(1500, 'n'), "long")}, std::string(1024, 'n'), false},
        {{link}, "l", false},
    };
    for (const Case& c : cases)
    {
        const std::wstring path = Q(out).toStdWString() + L"/" + QString::fromStdString(c.refused).toStdWString();
        if (c.folder)
            EXPECT_EQ(Error<Unzip::CantCreatePath>(c.entries), path) << c.refused;
        else
            EXPECT_EQ(Error<Unzip::CantSaveFile>(c.entries), path) << c.refused;
        EXPECT_TRUE(Tree(out).empty()) << c.refused;
        // This listing covers the parent of the target, where "../x" would have landed. "out"
        // itself is missing from it, so the refusal came before the target folder was made.
        EXPECT_EQ(Tree(dir.Path()), (std::vector<std::string>{"a.zip", "outside"})) << c.refused;
    }
}

TEST_F(UnzipTest, LinksPlantedInTheTargetAreNeverFollowed)
{
    fs::create_directories(out);
    // Following this link would put d/x into the outside folder, although the entry's name by
    // itself looks harmless.
    fs::create_directory_symlink(outside, out / "d");
    ZipTest::WriteFile(outside / "victim", "precious");
    fs::create_symlink(outside / "victim", out / "f");

    EXPECT_EQ(Error<Unzip::CantSaveFile>({File("d/x", "evil")}), Q(out).toStdWString() + L"/d/x");
    EXPECT_EQ(Error<Unzip::CantCreatePath>({File("d/sub/", "")}), Q(out).toStdWString() + L"/d/sub/");
    // A link counts as a taken name, so without overwriting this is FileExists and nothing is
    // written through it.
    EXPECT_EQ(Error<Unzip::FileExists>({File("f", "evil")}), L"FileExists");
    EXPECT_EQ(Tree(outside), std::vector<std::string>{"victim"});

    // Overwriting replaces the link itself.
    ZipTest::WriteZip(zip, {File("f", "new")});
    Unzip::DoUnzip(Q(zip), Q(out), true, "UTF-8", nullptr);
    EXPECT_FALSE(fs::is_symlink(out / "f"));
    EXPECT_EQ(ReadFile(out / "f"), "new");
    EXPECT_EQ(ReadFile(outside / "victim"), "precious");
}

TEST_F(UnzipTest, BadEntriesLeaveNoFile)
{
    const std::string data = ZipTest::Noise(100000);
    ZipTest::Entry badCrc = File("crc", data);
    // Three ways for the header to disagree with the data: a wrong check sum, a size one byte too
    // large, so that the data ends early, and a size of 10, where the first 10 bytes do not match
    // the check sum of all 100000.
    badCrc.crc = 1;
    ZipTest::Entry longer = File("longer", data);
    longer.size = data.size() + 1;
    ZipTest::Entry shorter = File("shorter", data);
    shorter.size = 10;
    EXPECT_EQ(Error<Utils::ZipArchive::ZipExceptionBadCRC>({File("good", "ok"), badCrc}), L"ZipExceptionBadCRC");
    // The good entry came first and stays. The bad one must leave neither a partial file nor a
    // temporary one.
    EXPECT_EQ(Tree(out), std::vector<std::string>{"good"});
    EXPECT_EQ(Error<Utils::ZipArchive::ZipExceptionGeneral>({longer}, true), L"ZipExceptionGeneral");
    EXPECT_EQ(Error<Utils::ZipArchive::ZipExceptionBadCRC>({shorter}, true), L"ZipExceptionBadCRC");
    EXPECT_EQ(Tree(out), std::vector<std::string>{"good"});
}

TEST_F(UnzipTest, SizeLimitStopsABomb)
{
    // 30 MiB of zeros compress to under 64 KiB, as checked below, so the archive's own size gives
    // no hint of what it unpacks to. The limit of 1 MiB is what stops it.
    const std::string zeros(30 * 1024 * 1024, '\0');
    EXPECT_EQ(Error<Unzip::SizeLimitExceeded>({File("a", "small"), File("bomb", zeros)}, false, 1024 * 1024),
              L"SizeLimitExceeded");
    EXPECT_EQ(Tree(out), std::vector<std::string>{"a"});
    EXPECT_LT(fs::file_size(zip), 64u * 1024);

    // A bomb that claims to be small is cut at its claim and fails its check sum.
    ZipTest::Entry liar = File("liar", zeros);
    liar.size = 1000;
    EXPECT_EQ(Error<Utils::ZipArchive::ZipExceptionBadCRC>({liar}, true, 1024 * 1024), L"ZipExceptionBadCRC");
    EXPECT_EQ(Tree(out), std::vector<std::string>{"a"});

    // The limit counts all files together.
    EXPECT_EQ(Error<Unzip::SizeLimitExceeded>({File("x", "12345"), File("y", "12345")}, true, 9), L"SizeLimitExceeded");
}

// Without a limit of the caller's, 1 GiB is the most written; the demonstration keeps to it too.
// (An entry that claims more is refused before anything of it is written.)
TEST_F(UnzipTest, DefaultLimitBoundsWhatIsWritten)
{
    // The entry holds 1000 bytes and merely claims one more than the default limit, so the refusal
    // must come from the claim. The name ends in .jpg so that the demonstration's filter accepts
    // it as well.
    ZipTest::Entry big = File("big.jpg", std::string(1000, '\0'));
    big.size = Unzip::c_defaultSizeLimit + 1;
    ZipTest::WriteZip(zip, {File("small.jpg", "x"), big});
    EXPECT_EQ(JsonTest::ErrorText<Unzip::SizeLimitExceeded>([&]() { Unzip::DoUnzip(Q(zip), Q(out), false, "UTF-8", nullptr); }),
              L"SizeLimitExceeded");
    EXPECT_EQ(Tree(out), std::vector<std::string>{"small.jpg"});
    EXPECT_EQ(JsonTest::ErrorText<Unzip::SizeLimitExceeded>([&]() { Utils::RunUnzipTest(Q(zip)); }),
              L"SizeLimitExceeded");
    EXPECT_EQ(Tree(dir.Path() / "ext"), std::vector<std::string>{"small.jpg"});
}

// Without overwriting, a file that appears between the look at its name and the rename of the
// finished file onto it is kept: the rename refuses a taken name.
TEST_F(UnzipTest, NameTakenBeforeTheRenameIsNotReplaced)
{
    // The planted link points nowhere. It still takes the name, so a check that follows links and
    // finds no file would not be enough.
    for (const std::string planted : {"file", "link", "folder"})
    {
        UtilsTest::TempDir root;
        Utils::UnzipTarget target(Q(root.Path()));
        ASSERT_FALSE(target.Exists("d/f"));
        // Creates the missing folder d too. The data goes to a temporary file, and the final name
        // stays free until Commit, which is what lets the test plant something there.
        std::unique_ptr<Utils::UnzipTarget::NewFile> file(target.CreateFile("d/f"));
        ASSERT_TRUE(file);
        ASSERT_TRUE(file->Write("new", 3));
        if (planted == "file")
            ZipTest::WriteFile(root.Path() / "d/f", "planted");
        else if (planted == "link")
            fs::create_symlink("missing-target", root.Path() / "d/f");
        else
            fs::create_directory(root.Path() / "d/f");
        EXPECT_EQ(file->Commit(false), Utils::UnzipTarget::NewFile::CommitResult::Exists) << planted;
        // Destroying an uncommitted file removes its temporary, so this must come before the
        // listing.
        file.reset();
        EXPECT_EQ(Tree(root.Path()), (std::vector<std::string>{"d", "d/f"})) << planted;  // no temporary left
        if (planted == "file")
        {
            EXPECT_EQ(ReadFile(root.Path() / "d/f"), "planted");
        }
        if (planted == "link")
        {
            EXPECT_TRUE(fs::is_symlink(root.Path() / "d/f"));
        }
    }

    // With overwriting the finished file replaces what is there.
    UtilsTest::TempDir root;
    Utils::UnzipTarget target(Q(root.Path()));
    std::unique_ptr<Utils::UnzipTarget::NewFile> file(target.CreateFile("f"));
    ASSERT_TRUE(file->Write("new", 3));
    ZipTest::WriteFile(root.Path() / "f", "planted");
    // The name was free at creation and taken afterwards, as in the loop above; here the flag
    // alone changes the outcome.
    EXPECT_EQ(file->Commit(true), Utils::UnzipTarget::NewFile::CommitResult::Done);
    EXPECT_EQ(ReadFile(root.Path() / "f"), "new");
    EXPECT_EQ(Tree(root.Path()), std::vector<std::string>{"f"});
}

TEST_F(UnzipTest, EmptyArchiveIsRefused)
{
    EXPECT_EQ(Error<Utils::ZipArchive::ZipExceptionFileOpen>({}), L"ZipExceptionFileOpen");
    // With bytes in front of the same empty archive, the error is of another type, but it is
    // refused all the same and no target folder is made.
    ZipTest::WriteFile(zip, "preamble" + ReadFile(zip));
    EXPECT_EQ(JsonTest::ErrorText<Utils::ZipArchive::ZipExceptionGeneral>(
                  [&]() { Unzip::DoUnzip(Q(zip), Q(out), false, "UTF-8", nullptr); }),
              L"ZipExceptionGeneral");
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(UnzipTest, TreeWithNonAsciiNamesRoundTrips)
{
    const fs::path src = dir.Path() / "src";
    // Mixes a plain name, Cyrillic and Chinese ones, an empty file and deep folders. The last
    // literal is split because the "e" after \xA9 would otherwise be read as another hex digit of
    // the escape.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"readme.txt", "hello"},
        {"\xD0\xB4\xD0\xB0\xD0\xBD\xD0\xBD\xD1\x8B\xD0\xB5/\xE6\x95\xB0\xE6\x8D\xAE.bin", ZipTest::Noise(300000, 7)},
        {"\xD0\xB4\xD0\xB0\xD0\xBD\xD0\xBD\xD1\x8B\xD0\xB5/empty", ""},
        {"a/b/c/d\xC3\xA9" "ep.txt", std::string(70000, 'q')},
    };
    std::vector<fs::path> paths;
    for (const auto& f : files)
    {
        fs::create_directories((src / f.first).parent_path());
        ZipTest::WriteFile(src / f.first, f.second);
        paths.push_back(src / f.first);
    }
    // Names are stored relative to src, so the extracted tree can be compared directly with the
    // source.
    Utils::ZipMake(zip, paths, src, Utils::ZipNameMap());
    Unzip::DoUnzip(Q(zip), Q(out), false, "UTF-8", nullptr);
    for (const auto& f : files)
        EXPECT_EQ(ReadFile(out / f.first), f.second) << f.first;
    // Comparing the whole trees also catches surplus entries, which the loop over known files
    // would miss.
    EXPECT_EQ(Tree(out), Tree(src));
}

// The demonstration takes the folders and the JPEG pictures, by name or by content.
TEST_F(UnzipTest, DemonstrationTakesFoldersAndPictures)
{
    // The length 6 is given because the literal contains a zero byte that would otherwise end it.
    // "JFIF" thus starts at offset 6, and the whole has 40 bytes.
    const std::string jfif = std::string("\xFF\xD8\xFF\xE0\x00\x10", 6) + "JFIF" + std::string(30, '\0');
    ZipTest::WriteZip(zip, {File("pics/", ""), File("pics/a.jpg", "x"), File("B.JPEG", ""), File("pics/c.JpEg", "y"),
                            File("photo", jfif), File("short", jfif.substr(0, 15)), File("text.txt", "not a picture"),
                            File("jfif.bin", "0123456JFIF890123")});
    Utils::RunUnzipTest(Q(zip));
    const fs::path ext = dir.Path() / "ext";
    // The extension is matched without regard to case, and by itself suffices even for the empty
    // B.JPEG. "photo" is recognised by content. "short" has just 15 bytes, and "jfif.bin" has its
    // marker at offset 7 instead of 6, so both are left out.
    EXPECT_EQ(Tree(ext), (std::vector<std::string>{"B.JPEG", "photo", "pics", "pics/a.jpg", "pics/c.JpEg"}));
    EXPECT_EQ(ReadFile(ext / "photo"), jfif);

    // A second run meets its own files.
    EXPECT_EQ(JsonTest::ErrorText<Unzip::FileExists>([&]() { Utils::RunUnzipTest(Q(zip)); }), L"FileExists");
}

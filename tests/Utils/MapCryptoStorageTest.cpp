#include <algorithm>
#include <cerrno>
#include <csignal>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <QTextCodec>

#include "TestSupport/ErrorText.h"
#include "TestSupport/ProcessCap.h"
#include "TestSupport/UserFolder.h"
#include "Utils/ArgStringList.h"
#include "Utils/IStoragable.h"
#include "Utils/MapCryptoStorage.h"
#include "Utils/MapCryptoStorageSelfTest.h"
#include "JsonTestHelpers.h"
#include "UtilsTestHelpers.h"
#include "ZipTestHelpers.h"

using UtilsTest::AssertText;
using ZipTest::ReadFile;
using ZipTest::WriteFile;
namespace fs = boost::filesystem;

namespace
{
    const std::string c_key = Utils::MapCryptoStorage::DefaultKey();

    std::string Scramble(const std::string& s)
    {
        std::string res(s);
        for (std::size_t i = 0; i < res.size(); ++i)
            res[i] = static_cast<char>(res[i] ^ c_key[i % c_key.size()]);
        return res;
    }
}

TEST(MapCryptoStorageTest, KeyIsElevenCharacters)
{
    EXPECT_EQ(c_key.size(), 11u);
}

TEST(MapCryptoStorageTest, MissingFileGivesAnEmptyStorage)
{
    UtilsTest::TempDir dir;
    Utils::MapCryptoStorage storage(dir.Path() / "none.txt", true);
    EXPECT_TRUE(storage.IsEmpty());
    EXPECT_EQ(storage.GetField("a"), "");
    EXPECT_FALSE(fs::exists(dir.Path() / "none.txt"));
}

TEST(MapCryptoStorageTest, SavedLinesAreSortedScrambledAndReadBack)
{
    UtilsTest::TempDir dir;
    const fs::path file = dir.Path() / "s.txt";
    {
        Utils::MapCryptoStorage storage(file, false);
        storage.SetField("b", "second");
        storage.SetField("a", "x");
        storage.SetField("c", "old");
        storage.SetField("c", "new value 1234");
        storage.Save();
    }
    EXPECT_EQ(ReadFile(file), "Name=a###Val=" + Scramble("x") + "\nName=b###Val=" + Scramble("second") +
                                  "\nName=c###Val=" + Scramble("new value 1234") + "\n");
    EXPECT_EQ(Scramble("x"), std::string(1, static_cast<char>('x' ^ c_key[0])));

    Utils::MapCryptoStorage again(file, false);
    EXPECT_EQ(again.GetField("a"), "x");
    EXPECT_EQ(again.GetField("b"), "second");
    EXPECT_EQ(again.GetField("c"), "new value 1234");
    EXPECT_EQ(again.GetField("d"), "");
    EXPECT_TRUE(again.FieldExist("a"));
    EXPECT_FALSE(again.FieldExist("A"));
    EXPECT_EQ(ZipTest::Tree(dir.Path()), std::vector<std::string>{"s.txt"});  // no temporary left
}

TEST(MapCryptoStorageTest, FilesThatDoNotParseFailAndAreErasedOnlyWhenAsked)
{
    const std::string bad[] = {
        "",
        "\n",
        "Name=a Val=b\n",
        "Name=a###Val=b###Name=c\n",
        "Nam=a###Val=b\n",
        "Name=###Val=b\n",
        "broken\nNam=a###Val=b\n",
    };
    for (const std::string& content : bad)
    {
        UtilsTest::TempDir dir;
        const fs::path file = dir.Path() / "s.txt";
        WriteFile(file, content);
        {
            Utils::MapCryptoStorage keep(file, false);
            EXPECT_FALSE(keep.Load(file)) << content;
        }
        EXPECT_TRUE(fs::exists(file)) << content;
        Utils::MapCryptoStorage erase(file, true);
        EXPECT_FALSE(fs::exists(file)) << content;
        EXPECT_TRUE(erase.IsEmpty()) << content;
    }
}

// A file that holds an entry is never deleted, whatever else it holds; the entries before the
// first bad line are loaded, with the erase flag too.
TEST(MapCryptoStorageTest, FilesWithAnEntryAreKeptWithTheEraseFlag)
{
    const std::string good = "Name=a###Val=b\n";
    const std::string kept[] = {
        good + "\n",
        good + "Name=a###Val=c\n",
        good + "broken\n",
        "broken\n" + good,
    };
    for (const std::string& content : kept)
    {
        UtilsTest::TempDir dir;
        const fs::path file = dir.Path() / "s.txt";
        WriteFile(file, content);
        Utils::MapCryptoStorage storage(file, true);
        EXPECT_EQ(ReadFile(file), content);
        const bool goodFirst = content.compare(0, good.size(), good) == 0;
        EXPECT_EQ(storage.GetField("a"), goodFirst ? Scramble("b") : "") << content;
    }
}

// Entries whose formed line would read back otherwise ("Name=" "#" "###" gives "####") or differs
// from the line read ("Val=e=f" gives the value "e") load as the loader reads them, and a save
// writes their lines as they were read.
TEST(MapCryptoStorageTest, EntriesThatWouldNotReadBackAreKeptAsRead)
{
    UtilsTest::TempDir dir;
    const fs::path file = dir.Path() / "s.txt";
    const std::string content = "Name=a###Val=b\nName=#=z###Val=c\nName=x#=###Val=d\nName=v###Val=e=f\n";
    WriteFile(file, content);
    {
        Utils::MapCryptoStorage storage(file, true);
        EXPECT_TRUE(fs::exists(file));
        EXPECT_EQ(storage.GetField("a"), Scramble("b"));
        EXPECT_EQ(storage.GetField("#"), Scramble("c"));
        EXPECT_EQ(storage.GetField("x#"), Scramble("d"));
        EXPECT_EQ(storage.GetField("v"), Scramble("e"));
        storage.Save();
    }
    // Sorted by name, each line as it was read.
    EXPECT_EQ(ReadFile(file), "Name=#=z###Val=c\nName=a###Val=b\nName=v###Val=e=f\nName=x#=###Val=d\n");
    Utils::MapCryptoStorage again(file, true);
    EXPECT_EQ(again.GetField("#"), Scramble("c"));
    EXPECT_EQ(again.GetField("x#"), Scramble("d"));

    // Such a name cannot be set anew; its line stays as read. An entry set anew gets its own line.
    EXPECT_THROW(again.SetField("#", "q"), Utils::MapCryptoStorage::UnstorableField);
    again.SetField("a", "new");
    again.SetField("v", "e2");
    again.Save();
    EXPECT_EQ(ReadFile(file), "Name=#=z###Val=c\nName=a###Val=" + Scramble("new") + "\nName=v###Val=" +
                                  Scramble("e2") + "\nName=x#=###Val=d\n");
}

TEST(MapCryptoStorageTest, ValueIsTheTextBetweenTheFirstAndSecondEquals)
{
    UtilsTest::TempDir dir;
    const fs::path file = dir.Path() / "s.txt";
    WriteFile(file, "Name=a###Val=b=c\nName=e###Val=\nName=e###Val=z\n");
    Utils::MapCryptoStorage storage(file, true);
    EXPECT_EQ(storage.GetField("a"), Scramble("b"));
    EXPECT_EQ(storage.GetField("e"), Scramble("z"));  // an empty value may be given again
}

TEST(MapCryptoStorageTest, EntriesBeforeABadLineStay)
{
    UtilsTest::TempDir dir;
    const fs::path file = dir.Path() / "s.txt";
    WriteFile(file, "Name=a###Val=b\nbroken\nName=c###Val=d\n");
    Utils::MapCryptoStorage storage(file, false);
    EXPECT_EQ(storage.GetField("a"), Scramble("b"));
    EXPECT_EQ(storage.GetField("c"), "");
}

TEST(MapCryptoStorageTest, FieldsThatWouldNotReadBackAreRefused)
{
    UtilsTest::TempDir dir;
    Utils::MapCryptoStorage storage(dir.Path() / "s.txt", false);
    storage.SetField("k", "kept");
    const std::string quoteToEquals(1, static_cast<char>('=' ^ c_key[0]));
    const std::string toLineFeed(1, static_cast<char>('\n' ^ c_key[0]));
    const std::pair<std::string, std::string> refused[] = {
        {"k", quoteToEquals}, {"k", toLineFeed}, {"k", "ok" + std::string(1, static_cast<char>('=' ^ c_key[2]))}, {"a=b", "v"}, {"a\nb", "v"},
        {"", "v"},
    };
    for (const auto& f : refused)
    {
        EXPECT_THROW(storage.SetField(f.first, f.second), Utils::MapCryptoStorage::UnstorableField) << f.first;
    }
    EXPECT_EQ(JsonTest::ErrorText<Utils::MapCryptoStorage::UnstorableField>([&]() { storage.SetField("a=b", "v"); }),
              L"Field 'a=b' can't be stored in the file");
    EXPECT_EQ(storage.GetField("k"), "kept");
    EXPECT_EQ(storage.GetField("a=b"), "");
}

TEST(MapCryptoStorageTest, AnotherKeyReadsItsOwnFiles)
{
    UtilsTest::TempDir dir;
    const fs::path file = dir.Path() / "s.txt";
    {
        Utils::MapCryptoStorage storage(file, false, std::string(3, '\x05'));
        storage.SetField("a", "value");
        storage.Save();
    }
    EXPECT_EQ(Utils::MapCryptoStorage(file, false, std::string(3, '\x05')).GetField("a"), "value");
    EXPECT_NE(Utils::MapCryptoStorage(file, false).GetField("a"), "value");
}

TEST(MapCryptoStorageTest, SaveFailureRaisesAndWritesNothing)
{
    UtilsTest::TempDir dir;
    const fs::path file = dir.Path() / "no-folder" / "s.txt";
    Utils::MapCryptoStorage storage(file, false);
    storage.SetField("a", "b");
    EXPECT_THROW(storage.Save(), Utils::IStoragable::IoError);
    EXPECT_TRUE(ZipTest::Tree(dir.Path()).empty());
}

// A process that may enter the folder but not read the file: root may read anything, so the case
// runs in a child that becomes a user of its own (TestSupport/ProcessCap.h), in a folder that user
// may enter wherever the checkout is (TestSupport/UserFolder.h).
TEST(MapCryptoStorageTest, UnreadableFileIsKept)
{
    enum Check { c_keptEmpty = 0, c_notEmpty, c_folderNotEntered };
    TestSupport::UserFolder dir(TestSupport::OwnCapUser(::getpid()));
    ASSERT_TRUE(dir.Ready()) << dir.Error();
    const fs::path file = fs::path(dir.Path()) / "s.txt";
    WriteFile(file, "Name=a###Val=b\n");
    ASSERT_EQ(0, ::chmod(file.c_str(), 0));
    EXPECT_EQ(c_keptEmpty, TestSupport::InCappedChild([&]() {
        if (::access(dir.Path().c_str(), X_OK) != 0)
            return c_folderNotEntered;
        const Utils::MapCryptoStorage storage(file, true);
        return storage.IsEmpty() ? c_keptEmpty : c_notEmpty;
    }));
    EXPECT_EQ("Name=a###Val=b\n", ReadFile(file));
}

TEST(MapCryptoStorageTest, SelfTestPassesTwiceInOneFolder)
{
    UtilsTest::TempDir dir;
    const fs::path cwd = fs::current_path();
    fs::current_path(dir.Path());
    EXPECT_EQ(Utils::StorageTest(Utils::ArgStringList()), 0);
    EXPECT_EQ(Utils::StorageTest(Utils::ArgStringList()), 0);
    fs::current_path(cwd);
    EXPECT_TRUE(fs::exists(dir.Path() / "C:\\Tmp\\InstStorage.txt"));
}

// Arguments are refused by name, and the test does not run.
TEST(MapCryptoStorageTest, SelfTestRefusesArguments)
{
    UtilsTest::TempDir dir;
    const fs::path cwd = fs::current_path();
    fs::current_path(dir.Path());
    for (const std::vector<std::string>& given : {std::vector<std::string>{"x"}, std::vector<std::string>{"", "y"}})
    {
        Utils::ArgStringList args;
        for (const std::string& arg : given)
            args.push_back(arg);
        UtilsTest::CoutCapture out;
        EXPECT_EQ(Utils::StorageTest(args), -1) << given.size();
        EXPECT_EQ(out.Text(), "MapCryptoStorage: takes no arguments, " + std::to_string(given.size()) + " given\n");
    }
    fs::current_path(cwd);
    EXPECT_TRUE(ZipTest::Tree(dir.Path()).empty());
}

// A storage that reads with another key than it wrote with loses its values.
TEST(MapCryptoStorageTest, SelfTestNamesTheValueThatDidNotReadBack)
{
    UtilsTest::TempDir dir;
    const fs::path cwd = fs::current_path();
    fs::current_path(dir.Path());
    char keyByte = 1;
    const std::string failure = TestSupport::ErrorOf<ESS::TutException>([&] {
        Utils::RunStorageTest([&](const fs::path& file, bool eraseBadFile) {
            return Utils::MapCryptoStorage(file, eraseBadFile, std::string(11, keyByte++));
        });
    });
    fs::current_path(cwd);
    EXPECT_EQ(failure, "storage.GetField(url1) == id1");
}

TEST(MapCryptoStorageDeathTest, BrokenCallsAreFatal)
{
    UtilsTest::TempDir dir;
    const fs::path file = dir.Path() / "s.txt";
    EXPECT_DEATH(Utils::MapCryptoStorage(file, false).SetField("a###b", "v"),
                 AssertText("name.find(g_valSeparator) == std::string::npos"));
    EXPECT_DEATH(Utils::MapCryptoStorage(file, false).FieldExist("a"), AssertText("!IsEmpty()"));
    EXPECT_DEATH(Utils::MapCryptoStorage(file, false).Save(), AssertText("!m_ids.empty()"));
    EXPECT_DEATH(Utils::MapCryptoStorage(file, false).Erase(), AssertText("boost::filesystem::remove(m_filePath)"));
}

// A load that stops at a bad line leaves the lines from there on unread: a save writes the
// entries, then those lines as they were, so that no entry of the file is lost by it; a later
// load reads the entries and stops at the same line again.
TEST(MapCryptoStorageTest, SaveKeepsTheLinesALoadDidNotRead)
{
    const auto line = [](const std::string& name, const std::string& value) {
        return "Name=" + name + "###Val=" + Scramble(value) + "\n";
    };
    const std::string a = line("a", "first");
    const std::string b = line("b", "second");
    const std::string c = line("c", "third");
    const std::string d = line("d", "fourth");
    const std::string garbage = "garbage line\n";
    const struct
    {
        std::string content;
        bool eraseBadFile;
        std::string setName;  // set to "fourth" before the save
        std::string saved;
    } cases[] = {
        {a + garbage + b + c, false, "d", a + d + garbage + b + c},
        {a + garbage + b + c, true, "d", a + d + garbage + b + c},
        {garbage + b + c, true, "d", d + garbage + b + c},
        {garbage + b, false, "d", d + garbage + b},
        {a + a + b, false, "d", a + d + a + b},  // a repeated name stops the load too
        {a + garbage + b + c, false, "b", a + line("b", "fourth") + garbage + b + c},
    };
    for (const auto& t : cases)
    {
        UtilsTest::TempDir dir;
        const fs::path file = dir.Path() / "s.txt";
        WriteFile(file, t.content);
        {
            Utils::MapCryptoStorage storage(file, t.eraseBadFile);
            storage.SetField(t.setName, "fourth");
            storage.Save();
        }
        EXPECT_EQ(ReadFile(file), t.saved) << t.content;

        // Saved again by a storage that loaded the saved file: nothing changes.
        Utils::MapCryptoStorage again(file, t.eraseBadFile);
        EXPECT_EQ(again.GetField(t.setName), "fourth") << t.content;
        if (t.content.compare(0, a.size(), a) == 0)
        {
            EXPECT_EQ(again.GetField("a"), "first") << t.content;
        }
        again.Save();
        EXPECT_EQ(ReadFile(file), t.saved) << t.content;
    }
}

namespace
{
    // While it lives no file opens ("too many open files", for root too): the limit of the
    // process's descriptors is the lowest free one. The storage's failed open is made once first
    // (a folder's), so that nothing the failure needs the first time (the undefined-behaviour
    // sanitizer's check of the exception's type asks for a pipe) needs a descriptor then.
    class NoFileOpens
    {
    public:
        explicit NoFileOpens(const fs::path& folder)
        {
            EXPECT_FALSE(Utils::MapCryptoStorage(folder / "none", false).Load(folder));
            ::getrlimit(RLIMIT_NOFILE, &m_old);
            const int lowestFree = ::open("/dev/null", O_RDONLY);
            ::close(lowestFree);
            const rlimit limited{static_cast<rlim_t>(lowestFree), m_old.rlim_max};
            m_set = ::setrlimit(RLIMIT_NOFILE, &limited) == 0;
        }
        ~NoFileOpens() { ::setrlimit(RLIMIT_NOFILE, &m_old); }
        NoFileOpens(const NoFileOpens&) = delete;
        NoFileOpens& operator=(const NoFileOpens&) = delete;

        bool IsSet() const { return m_set; }

    private:
        rlimit m_old{};
        bool m_set = false;
    };

    std::string Line(const std::string& name, const std::string& value)
    {
        return "Name=" + name + "###Val=" + Scramble(value) + "\n";
    }
}

// A save never replaces what the storage could not read (its file existed but would not open),
// unless a later load read it or the storage was erased; a second load of its own file replaces
// what the first one read and kept; another file's unread lines are not this storage's to write.
TEST(MapCryptoStorageTest, SaveNeverLosesOrRepeatsWhatItDidNotRead)
{
    using Storage = Utils::MapCryptoStorage;
    const std::string a = Line("a", "first");
    const std::string b = Line("b", "second");
    const std::string c = Line("c", "third");
    const std::string d = Line("d", "fourth");
    const std::string garbage = "garbage line\n";
    const auto unreadable = [](Storage& s, const fs::path& own, const fs::path&) {
        const NoFileOpens limit(own.parent_path());
        ASSERT_TRUE(limit.IsSet());
        EXPECT_FALSE(s.Load(own));
    };
    const auto loadOwn = [](bool ok) {
        return [ok](Storage& s, const fs::path& own, const fs::path&) { EXPECT_EQ(s.Load(own), ok); };
    };
    const auto loadOther = [](bool ok) {
        return [ok](Storage& s, const fs::path&, const fs::path& other) { EXPECT_EQ(s.Load(other), ok); };
    };
    const auto erase = [](Storage& s, const fs::path&, const fs::path&) { s.Erase(); };
    const auto setC = [](Storage& s, const fs::path&, const fs::path&) { s.SetField("c", "third"); };
    const auto save = [](Storage& s, const fs::path&, const fs::path&) { s.Save(); };
    const auto readsC = [](Storage& s, const fs::path&, const fs::path&) { EXPECT_EQ(s.GetField("c"), "third"); };
    using Step = std::function<void(Storage&, const fs::path&, const fs::path&)>;
    const struct
    {
        const char* what;
        std::string content;  // of the storage's file
        bool unreadAtStart;   // the constructor cannot open it
        std::string other;    // of another file
        std::vector<Step> steps;  // then "d" is set and the storage saved
        std::string saved;    // the file after that save; the content itself when the save is refused
    } cases[] = {
        {"unread by the constructor", a + b, true, "", {}, a + b},
        {"unread by a second load", a + b, false, "", {unreadable}, a + b},
        {"unread, then read", a + b, true, "", {loadOwn(true)}, a + b + d},
        {"unread, then erased", a + b, true, "", {erase}, d},
        {"unread with a bad line, then read", a + garbage + b, true, "", {loadOwn(false)}, a + d + garbage + b},
        {"loaded twice", a + b, false, "", {loadOwn(true)}, a + b + d},
        {"loaded three times", a + b, false, "", {loadOwn(true), loadOwn(true)}, a + b + d},
        {"loaded twice with a bad line", a + garbage + b, false, "", {loadOwn(false)}, a + d + garbage + b},
        {"a field set between the loads stays", a + b, false, "", {setC, loadOwn(true)}, a + b + c + d},
        {"loaded again after its own save", a + b, false, "", {setC, save, loadOwn(true), readsC}, a + b + c + d},
        {"loaded twice after its own save", a + b, false, "", {setC, save, loadOwn(true), loadOwn(true), readsC},
         a + b + c + d},
        {"saved twice, then loaded", a + b, false, "", {setC, save, save, loadOwn(true), readsC}, a + b + c + d},
        {"loaded again after its own save with a bad line", a + garbage + b, false, "",
         {setC, save, loadOwn(false), readsC}, a + c + d + garbage + b},
        {"another file's unread lines", a, false, c + garbage + b, {loadOther(false)}, a + c + d},
        {"another file, then the own one again", a + garbage + b, false, c, {loadOther(true), loadOwn(false)},
         a + c + d + garbage + b},
    };
    {
        // The codec is made before any case needs it without a free descriptor.
        UtilsTest::TempDir dir;
        WriteFile(dir.Path() / "warm.txt", a);
        EXPECT_FALSE(Storage(dir.Path() / "warm.txt", false).IsEmpty());
    }
    for (const auto& t : cases)
    {
        SCOPED_TRACE(t.what);
        UtilsTest::TempDir caseDir;
        const fs::path own = caseDir.Path() / "s.txt";
        const fs::path other = caseDir.Path() / "other.txt";
        WriteFile(own, t.content);
        WriteFile(other, t.other);
        std::unique_ptr<Storage> storage;
        {
            std::unique_ptr<NoFileOpens> limit(t.unreadAtStart ? new NoFileOpens(caseDir.Path()) : nullptr);
            storage = std::make_unique<Storage>(own, true);
        }
        for (const Step& step : t.steps)
            step(*storage, own, other);
        storage->SetField("d", "fourth");
        if (t.saved == t.content)
        {
            EXPECT_EQ(TestSupport::ErrorOf<Utils::IStoragable::IoError>([&] { storage->Save(); }),
                      own.string() + " - can`t read");
        }
        else
        {
            storage->Save();
        }
        EXPECT_EQ(ReadFile(own), t.saved);
        EXPECT_EQ(ReadFile(other), t.other);
    }
}

// A bad file that the file system does not let the constructor delete (a process file cannot be
// deleted, by root neither) gives the storage's own error, not the file system library's.
TEST(MapCryptoStorageTest, ABadFileThatCannotBeErasedRaisesTheStoragesError)
{
    const fs::path file = "/proc/self/status";
    ASSERT_TRUE(Utils::MapCryptoStorage::FileExist(file));
    EXPECT_EQ(TestSupport::ErrorOf<Utils::IStoragable::IoError>([&] { Utils::MapCryptoStorage storage(file, true); }),
              file.string() + " - can`t delete");
    EXPECT_TRUE(Utils::MapCryptoStorage(file, false).IsEmpty());
}

namespace
{
    // The lines of a file's bytes: split at each line feed; the one that ends the file ends its
    // last line.
    std::vector<std::string> StoredLinesOf(const std::string& bytes)
    {
        std::vector<std::string> lines;
        std::size_t start = 0;
        while (start < bytes.size())
        {
            const std::size_t end = std::min(bytes.find('\n', start), bytes.size());
            lines.push_back(bytes.substr(start, end - start));
            start = end + 1;
        }
        return lines;
    }

    std::vector<std::string> SortedStoredLines(std::vector<std::string> lines)
    {
        std::sort(lines.begin(), lines.end());
        return lines;
    }

    // The name a line would give as the loader reads it (carriage returns dropped, the code page
    // decoded, the text between the first and the second "=" of the piece before "###"): the
    // names whose values a test compares before and after a save.
    std::string NameTheLoaderReads(std::string line)
    {
        line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
        QTextCodec* codec = QTextCodec::codecForName("Windows-1251");
        const std::string text = codec->toUnicode(line.data(), static_cast<int>(line.size())).toStdString();
        const std::size_t separator = text.find("###");
        const std::size_t first = text.find('=');
        if (separator == std::string::npos || first >= separator)
            return std::string();
        const std::size_t second = text.find('=', first + 1);
        return text.substr(first + 1, std::min(second, separator) - first - 1);
    }
}

// One byte of a three-entry file changed at every offset (to several values, a carriage return
// and a line feed among them), loaded, given one new entry and saved: the saved file holds every
// line of the file as it was read, bytes and carriage returns included, and the new entry's line;
// what the load read (entries with cut names or empty values too) reads the same after the save.
TEST(MapCryptoStorageTest, SaveWritesEveryLineItDidNotChangeAsItWasRead)
{
    const std::string original = Line("alpha", "one") + Line("beta", "2") + Line("gamma", "three");
    const std::string newLine = "Name=delta###Val=" + Scramble("new value");
    const char values[] = {'x', '=', '#', '\x98', '\xFF', '\r', '\n', '\0'};
    UtilsTest::TempDir dir;
    const fs::path file = dir.Path() / "s.txt";
    for (std::size_t offset = 0; offset < original.size(); ++offset)
    {
        for (const char value : values)
        {
            std::string content = original;
            if (content[offset] == value)
                continue;
            content[offset] = value;
            SCOPED_TRACE("offset " + std::to_string(offset) + ", byte " + std::to_string(static_cast<unsigned char>(value)));
            WriteFile(file, content);

            std::vector<std::string> names = {"alpha", "beta", "gamma"};
            for (const std::string& line : StoredLinesOf(content))
                names.push_back(NameTheLoaderReads(line));
            std::map<std::string, std::string> read;
            {
                // Every changed file still holds an entry, so the erase flag never deletes it.
                Utils::MapCryptoStorage storage(file, true);
                for (const std::string& name : names)
                    read[name] = storage.GetField(name);
                storage.SetField("delta", "new value");
                storage.Save();
            }
            std::vector<std::string> expected = StoredLinesOf(content);
            expected.push_back(newLine);
            EXPECT_EQ(SortedStoredLines(StoredLinesOf(ReadFile(file))), SortedStoredLines(expected));

            const Utils::MapCryptoStorage again(file, true);
            for (const auto& entry : read)
            {
                EXPECT_EQ(again.GetField(entry.first), entry.second) << entry.first;
            }
            EXPECT_EQ(again.GetField("delta"), "new value");
        }
    }
}

// The lines as read stay whole through a save: a damaged value field, a name cut at "=", carriage
// returns, bytes the code page decodes, a last line without a line feed (it gets one); an entry the
// storage changes gets its own line.
TEST(MapCryptoStorageTest, SaveKeepsTheBytesOfTheLinesItDidNotChange)
{
    const std::string a = "Name=a###Val=" + Scramble("first");
    const std::string b = "Name=b###Val=" + Scramble("second");
    const struct
    {
        const char* what;
        std::string content;
        std::string setName;  // set to "new" before the save
        std::string saved;
        std::vector<std::pair<std::string, std::string>> reads;  // name, value after the save
    } cases[] = {
        {"a damaged value field", "Name=alpha###xal=" + Scramble("v") + "\n", "b",
         "Name=alpha###xal=" + Scramble("v") + "\n" + Line("b", "new"), {{"alpha", ""}, {"b", "new"}}},
        {"a name cut at =", "Name=a=pha###Val=" + Scramble("v") + "\n", "b",
         "Name=a=pha###Val=" + Scramble("v") + "\n" + Line("b", "new"), {{"a", "v"}, {"b", "new"}}},
        {"carriage returns", a + "\r\n" + b + "\r\n", "c", a + "\r\n" + b + "\r\n" + Line("c", "new"),
         {{"a", "first"}, {"b", "second"}, {"c", "new"}}},
        {"a carriage return inside", "Name=a\r###Val=" + Scramble("first") + "\n", "c",
         "Name=a\r###Val=" + Scramble("first") + "\n" + Line("c", "new"), {{"a", "first"}, {"c", "new"}}},
        {"an entry read with a carriage return and changed", a + "\r\n" + b + "\r\n", "a",
         Line("a", "new") + b + "\r\n", {{"a", "new"}, {"b", "second"}}},
        {"code page bytes", "Name=\xFF\x98###Val=\x98\xC0\n", "c", Line("c", "new") + "Name=\xFF\x98###Val=\x98\xC0\n",
         {{"c", "new"}}},
        {"no line feed at the end", a, "c", a + "\n" + Line("c", "new"), {{"a", "first"}, {"c", "new"}}},
        {"an empty value given again", "Name=a###Val=\r\n" + a + "\n", "c", "Name=a###Val=\r\n" + a + "\n" + Line("c", "new"),
         {{"a", "first"}, {"c", "new"}}},
        // A text editor's UTF-8 with its byte-order mark stays UTF-8, the mark first.
        {"UTF-8 marked", "\xEF\xBB\xBF" + a + "\r\nName=\xD1\x8F###Val=" + Scramble("x") + "\n", "\xD0\xB6",
         "\xEF\xBB\xBF" + a + "\r\n" + Line("\xD0\xB6", "new") + "Name=\xD1\x8F###Val=" + Scramble("x") + "\n",
         {{"a", "first"}, {"\xD0\xB6", "new"}, {"\xD1\x8F", "x"}}},
    };
    for (const auto& t : cases)
    {
        SCOPED_TRACE(t.what);
        UtilsTest::TempDir dir;
        const fs::path file = dir.Path() / "s.txt";
        WriteFile(file, t.content);
        {
            Utils::MapCryptoStorage storage(file, true);
            storage.SetField(t.setName, "new");
            storage.Save();
        }
        EXPECT_EQ(ReadFile(file), t.saved);
        Utils::MapCryptoStorage again(file, true);
        for (const auto& read : t.reads)
        {
            EXPECT_EQ(again.GetField(read.first), read.second) << read.first;
        }
        // A second save of what was read changes nothing.
        again.Save();
        EXPECT_EQ(ReadFile(file), t.saved);
    }
}

// A file marked as UTF-16 or UTF-32 has no lines of bytes: the storage cannot read it, keeps it
// with the erase flag too, and does not save over it.
TEST(MapCryptoStorageTest, FilesMarkedAsUtf16OrUtf32AreKeptUnread)
{
    for (const std::string& mark : {std::string("\xFF\xFE"), std::string("\xFE\xFF"), std::string("\xFF\xFE\0\0", 4)})
    {
        UtilsTest::TempDir dir;
        const fs::path file = dir.Path() / "s.txt";
        const std::string content = mark + std::string("N\0a\0m\0e\0=\0", 10);
        WriteFile(file, content);
        Utils::MapCryptoStorage storage(file, true);
        EXPECT_TRUE(storage.IsEmpty());
        storage.SetField("a", "b");
        EXPECT_EQ(TestSupport::ErrorOf<Utils::IStoragable::IoError>([&] { storage.Save(); }), file.string() + " - can`t read");
        EXPECT_EQ(ReadFile(file), content);
    }
}

namespace
{
    // What a forked child printed on its standard output and the status it ended with (minus the
    // signal's number when a signal ended it). The child may write at most 'fileSizeLimit' bytes
    // into any file (RLIMIT_FSIZE, SIGXFSZ ignored: a write past it fails with EFBIG, as on a full
    // disk); the output goes through a pipe, which the limit does not cover.
    struct ChildResult
    {
        int status;
        std::string out;
    };

    ChildResult RunInChild(const std::function<int()>& body, rlim_t fileSizeLimit = RLIM_INFINITY)
    {
        int pipeEnds[2];
        if (::pipe(pipeEnds) != 0)
            return {-1000, "pipe failed"};
        std::cout.flush();
        const pid_t child = ::fork();
        if (child == 0)
        {
            ::close(pipeEnds[0]);
            ::dup2(pipeEnds[1], STDOUT_FILENO);
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{fileSizeLimit, fileSizeLimit};
            if (fileSizeLimit != RLIM_INFINITY && ::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                ::_exit(100);
            const int status = body();
            std::cout.flush();
            ::_exit(status);
        }
        ::close(pipeEnds[1]);
        std::string out;
        char buffer[256];
        for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) != 0;)
        {
            if (n > 0)
                out.append(buffer, static_cast<std::size_t>(n));
            else if (errno != EINTR)
                break;
        }
        ::close(pipeEnds[0]);
        int waitStatus = 0;
        while (::waitpid(child, &waitStatus, 0) < 0 && errno == EINTR)
        {
        }
        return {WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -WTERMSIG(waitStatus), out};
    }

    // A failed save: the size of the storage, and where in the new file a write fails.
    struct FailedSave
    {
        int entries;
        const char* where;  // "0", "1", "13" or "middle" (half the new file)
    };

    void PrintTo(const FailedSave& c, std::ostream* os) { *os << c.entries << " entries, at " << c.where; }

    class SaveFailureTest : public ::testing::TestWithParam<FailedSave>
    {
    };

    void FillStorage(Utils::MapCryptoStorage& storage, int entries, const std::string& value)
    {
        for (int i = 0; i < entries; ++i)
            storage.SetField("http://host/some/longer/path/" + std::to_string(i), value + std::to_string(i));
    }
}

// A save whose writes fail at some offset of the new file (a file-size limit, as on a full disk)
// raises the storage's error and leaves the old file byte for byte, under 16 KiB (what a write
// buffer holds) and over it; no temporary file stays behind. A save without the limit then works.
TEST_P(SaveFailureTest, RaisesAndKeepsTheOldFile)
{
    const FailedSave& c = GetParam();
    UtilsTest::TempDir dir;
    const fs::path file = dir.Path() / "s.txt";
    {
        Utils::MapCryptoStorage old(file, false);
        FillStorage(old, c.entries, "old value ");
        old.Save();
    }
    const std::string before = ReadFile(file);
    const auto changed = [&](const fs::path& path) {
        Utils::MapCryptoStorage storage(path, false);
        FillStorage(storage, c.entries, "the new and much longer value of the entry ");
        storage.SetField("added", "x");
        return storage;
    };
    Utils::MapCryptoStorage storage = changed(file);
    // The new file's size, from the same save elsewhere.
    const fs::path probe = dir.Path() / "probe.txt";
    changed(probe).Save();
    const std::size_t newSize = static_cast<std::size_t>(fs::file_size(probe));
    fs::remove(probe);
    const rlim_t limit = std::string(c.where) == "middle" ? newSize / 2 : std::stoul(c.where);
    if (c.entries > 1)
    {
        EXPECT_GT(newSize / 2, 16384u) << "the file is to outgrow a write buffer";
    }

    const ChildResult child = RunInChild(
        [&] {
            const std::string error = TestSupport::ErrorOf<Utils::IStoragable::IoError>([&] { storage.Save(); });
            std::cout << error;
            return 0;
        },
        limit);

    EXPECT_EQ(child.status, 0);
    EXPECT_EQ(child.out, file.string() + " - can`t write");
    EXPECT_EQ(ReadFile(file), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
    storage.Save();
    EXPECT_EQ(Utils::MapCryptoStorage(file, false).GetField("added"), "x");
}

INSTANTIATE_TEST_SUITE_P(Offsets, SaveFailureTest,
                         ::testing::Values(FailedSave{1, "0"}, FailedSave{1, "1"}, FailedSave{1, "13"},
                                           FailedSave{1, "middle"}, FailedSave{400, "0"}, FailedSave{400, "1"},
                                           FailedSave{400, "13"}, FailedSave{400, "middle"}));

// The entries Load takes from a file of the other encoding (UTF-8 with its byte-order mark, or
// Windows-1251) are saved in the storage's own: after a save and a new load every name, the
// storage's own and the other file's, reads back with its value. A name the storage's encoding
// cannot hold is not taken (the load fails there), as SetField refuses it.
TEST(MapCryptoStorageTest, EntriesOfAnotherFileAreSavedInTheStoragesEncoding)
{
    const struct
    {
        bool ownUtf8;
        bool otherUtf8;
        std::vector<std::string> names;  // UTF-8
    } cases[] = {
        {false, true, {"Имя", "ещё одно"}},
        {true, false, {"Имя", "ёлка"}},
        {false, false, {"Имя"}},
        {true, true, {"Имя", "plain"}},
    };
    QTextCodec* const cp1251 = QTextCodec::codecForName("Windows-1251");
    const auto bytesOf = [&](const std::string& text, bool utf8) {
        return utf8 ? text : cp1251->fromUnicode(QString::fromStdString(text)).toStdString();
    };
    const std::string bom = "\xEF\xBB\xBF";
    for (const auto& c : cases)
    {
        const std::string label = std::string(c.ownUtf8 ? "UTF-8" : "1251") + " <- " + (c.otherUtf8 ? "UTF-8" : "1251");
        UtilsTest::TempDir dir;
        const fs::path own = dir.Path() / "own.txt";
        const fs::path other = dir.Path() / "other.txt";
        WriteFile(own, (c.ownUtf8 ? bom : "") + bytesOf("Name=свой###Val=" + Scramble("1"), c.ownUtf8) + "\n");
        std::string otherBytes = c.otherUtf8 ? bom : "";
        for (std::size_t i = 0; i < c.names.size(); ++i)
            otherBytes += bytesOf("Name=" + c.names[i] + "###Val=" + Scramble("v" + std::to_string(i)), c.otherUtf8) + "\n";
        WriteFile(other, otherBytes);
        {
            Utils::MapCryptoStorage storage(own, false);
            ASSERT_TRUE(storage.Load(other)) << label;
            storage.Save();
        }
        const std::string saved = ReadFile(own);
        EXPECT_EQ(saved.rfind(bom, 0) == 0, c.ownUtf8) << label;
        const Utils::MapCryptoStorage again(own, false);
        EXPECT_EQ(again.GetField("свой"), "1") << label;
        for (std::size_t i = 0; i < c.names.size(); ++i)
            EXPECT_EQ(again.GetField(c.names[i]), "v" + std::to_string(i)) << label << " " << c.names[i];
    }

    // Neither encoding of the storage holds a name the code page lacks.
    for (const bool ownUtf8 : {false, true})
    {
        UtilsTest::TempDir dir;
        const fs::path own = dir.Path() / "own.txt";
        const fs::path other = dir.Path() / "other.txt";
        WriteFile(own, (ownUtf8 ? bom : "") + "Name=a###Val=" + Scramble("1") + "\n");
        WriteFile(other, bom + "Name=b###Val=" + Scramble("2") + "\nName=名###Val=" + Scramble("3") + "\n");
        Utils::MapCryptoStorage storage(own, false);
        EXPECT_FALSE(storage.Load(other)) << ownUtf8;
        EXPECT_FALSE(storage.FieldExist("名")) << ownUtf8;
        storage.Save();
        const Utils::MapCryptoStorage again(own, false);
        EXPECT_EQ(again.GetField("a"), "1") << ownUtf8;
        EXPECT_EQ(again.GetField("b"), "2") << ownUtf8;
    }
}

// A file the self-test cannot use ends it with a line naming the file and the reason and a status
// (1) the launcher's table lists, never with an exception out of the mode; the file stays as it was.
TEST(MapCryptoStorageTest, SelfTestReportsAFileItCannotUse)
{
    const std::string name = "C:\\Tmp\\InstStorage.txt";
    const struct
    {
        const char* what;
        std::function<void(const fs::path& file)> prepare;
        rlim_t fileSizeLimit;
        const char* reason;
    } cases[] = {
        {"a folder", [](const fs::path& file) { fs::create_directory(file); }, RLIM_INFINITY, "can`t open"},
        {"UTF-16", [](const fs::path& file) { WriteFile(file, std::string("\xFF\xFEN\0", 4)); }, RLIM_INFINITY,
         "can`t read"},
        {"a full disk, no file", [](const fs::path&) {}, 0, "can`t write"},
        {"a full disk, an earlier file",
         [](const fs::path& file) { WriteFile(file, "Name=http://host1/a###Val=" + Scramble("1234") + "\n"); }, 20,
         "can`t write"},
    };
    for (const auto& c : cases)
    {
        UtilsTest::TempDir dir;
        const fs::path file = dir.Path() / name;
        c.prepare(file);
        const std::string before = fs::is_regular_file(file) ? ReadFile(file) : std::string();
        const ChildResult child = RunInChild(
            [&] {
                fs::current_path(dir.Path());
                return Utils::StorageTest(Utils::ArgStringList());
            },
            c.fileSizeLimit);
        EXPECT_EQ(child.status, Utils::c_storageTestUnusableFile) << c.what;
        EXPECT_EQ(child.out, "MapCryptoStorage: " + name + " - " + c.reason + "\n") << c.what;
        EXPECT_EQ(fs::is_directory(file), std::string(c.what) == "a folder") << c.what;
        if (fs::is_regular_file(file))
        {
            EXPECT_EQ(ReadFile(file), before) << c.what;
        }
        EXPECT_EQ(fs::exists(file), std::string(c.what) != "a full disk, no file") << c.what;
    }
}

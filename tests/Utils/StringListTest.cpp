/*
 * Pins a list of text lines that is loaded from a file, saved to one or built from raw bytes, with
 * a named codec translating between bytes and Qt strings. The tests write and read the files as
 * plain bytes through their own helpers, so a mistake in loading cannot be hidden by a matching
 * one in saving. File errors arrive as exceptions, while a bad codec name given to the raw-bytes
 * constructor is fatal.
 */
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include <QString>

#include "Utils/StringList.h"
#include "Utils/StringUtils.h"
#include "UtilsTestHelpers.h"

namespace
{
    void WriteBytes(const std::string& path, const std::string& bytes)
    {
        // The temporary stream closes at the end of the statement, so the bytes are in the file
        // before a test loads it. Binary mode keeps line ends exactly as given.
        std::ofstream(path, std::ios::binary) << bytes;
    }

    std::string ReadBytes(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

    std::string IoErrorOf(Utils::StringList& list, const QString& path)
    {
        try
        {
            list.LoadFromFile(path, "Windows-1251");
        }
        catch (const Utils::IStoragable::IoError& e)
        {
            return Utils::WstringToUtf8(e.getTextMessage());
        }
        return "<none>";
    }

    QString Q(const std::string& s) { return QString::fromStdString(s); }
}

TEST(StringListTest, LoadsLinesWithoutLineEnds)
{
    UtilsTest::TempDir dir;
    WriteBytes(dir / "lf.txt", "a\n\nb\n");
    WriteBytes(dir / "crlf.txt", "a\r\n\r\nb");

    for (const char* name : {"lf.txt", "crlf.txt"})
    {
        Utils::StringList list;
        // Loading must replace the list's content, so this line may not survive.
        list.append("stale");
        list.LoadFromFile(Q(dir / name), "Windows-1251");
        // The line feed that ends the last line adds no empty line: both files give three lines,
        // though just the first ends in one.
        EXPECT_EQ(list, (QStringList{"a", "", "b"})) << name;
    }
}

TEST(StringListTest, LoadDecodesWithTheNamedCodec)
{
    UtilsTest::TempDir dir;
    WriteBytes(dir / "cp.txt", "k = \xCF\xF0\xE8\xE2\xE5\xF2\n");  // "Privet" in Windows-1251
    Utils::StringList list;
    list.LoadFromFile(Q(dir / "cp.txt"), "Windows-1251");
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0], QString::fromUtf8("k = \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"));
}

TEST(StringListTest, LoadFailuresNameThePathAndKeepTheLines)
{
    UtilsTest::TempDir dir;
    Utils::StringList list;
    list.append("kept");
    EXPECT_EQ(IoErrorOf(list, Q(dir.Path().string())), dir.Path().string() + " - isn`t a file");
    EXPECT_EQ(IoErrorOf(list, Q(dir / "missing.ini")), (dir / "missing.ini") + " - isn`t a file");
    // A resource path gets past the file check that stops the two paths above and fails at opening
    // instead, hence the different message.
    EXPECT_EQ(IoErrorOf(list, ":/no/such/resource"), ":/no/such/resource - can`t open: No such file or directory");
    EXPECT_EQ(list, QStringList{"kept"});
}

TEST(StringListTest, SaveReplacesTheWholeFile)
{
    UtilsTest::TempDir dir;
    const std::string path = dir / "out.txt";
    WriteBytes(path, "a much longer previous content\nwith lines\n");
    Utils::StringList list;
    list << "x" << QString::fromUtf8("\xD0\xAF");  // Cyrillic capital Ya
    list.SaveToFile(Q(path), "Windows-1251");
    // The last line gets a line feed too, and nothing of the longer old content remains after it.
    EXPECT_EQ(ReadBytes(path), "x\n\xDF\n");

    Utils::StringList back;
    back.LoadFromFile(Q(path), "Windows-1251");
    EXPECT_EQ(back, list);
}

TEST(StringListTest, SaveToAnUnwritablePathRaises)
{
    UtilsTest::TempDir dir;
    Utils::StringList list;
    const std::string path = dir / "no/such/folder/f.txt";
    try
    {
        list.SaveToFile(Q(path), "Windows-1251");
        FAIL() << "no exception";
    }
    catch (const Utils::IStoragable::IoError& e)
    {
        EXPECT_EQ(Utils::WstringToUtf8(e.getTextMessage()), path + " - can`t open: No such file or directory");
    }
}

TEST(StringListTest, LinesFromRawBytes)
{
    struct Case
    {
        std::string bytes;
        QStringList lines;
    };
    // Unlike loading a file, a final line feed here leaves an empty last line: "a\n" gives "a" and
    // "". A carriage return is removed just before a line feed and is otherwise part of the text.
    // No bytes give no lines, not one empty line.
    const Case cases[] = {
        {"a\r\nb", {"a", "b"}},
        {"a\n", {"a", ""}},
        {"\n", {"", ""}},
        {"a\rb", {"a\rb"}},
        {"a\r", {"a\r"}},
        {"a\r\n\r\n", {"a", "", ""}},
        {"", {}},
    };
    for (const Case& c : cases)
    {
        const Utils::StringList list(c.bytes.data(), static_cast<int>(c.bytes.size()), "Windows-1251");
        EXPECT_EQ(list, c.lines) << "bytes: " << c.bytes;
    }
}

TEST(StringListDeathTest, RawBytesNeedAKnownCodec)
{
    // The null name and the unknown name are stopped by separate checks, as the two texts show.
    EXPECT_DEATH(Utils::StringList("a", 1, nullptr), UtilsTest::AssertText("pCodecName != 0"));
    EXPECT_DEATH(Utils::StringList("a", 1, "No-Such-Codec"), UtilsTest::AssertText("pC != 0"));
}

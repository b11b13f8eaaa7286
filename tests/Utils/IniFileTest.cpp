/*
 * Loads ini text from lists of lines and checks the sections and items built from it, the lookups
 * on them and the wording of each error. Parsing happens in the constructor, so the helpers build
 * an object and either inspect its sections or catch what it throws. Line numbers count from 0 and
 * are kept in each item, where later conversion errors pick them up. The last tests cover the Qt
 * variant, which encodes its lines through a codec, and contract violations, which end the
 * process.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QStringList>
#include <QTextCodec>

#include "TestSupport/ErrorText.h"
#include "Utils/IniFileQt.h"
#include "Utils/StringUtils.h"
#include "UtilsTestHelpers.h"

namespace
{
    // The loader passes each line through a converter to get a std::string; these lines already
    // are strings, so nothing has to change.
    struct Identity
    {
        std::string operator()(const std::string& s) const { return s; }
    };

    using Lines = std::vector<std::string>;

    // Headers are refused by default, so each test that uses them starts from this configuration.
    Utils::IniFileConfig WithSections()
    {
        Utils::IniFileConfig config;
        config.m_sectionsAllowed = true;
        return config;
    }

    // The message of the exception T raised while loading.
    template<class T = Utils::IniFileParseError>
    std::string LoadError(const Lines& lines, const Utils::IniFileConfig& config = Utils::IniFileConfig())
    {
        // The object is built only for its constructor, which does the parsing and throws. A type
        // other than T is not what the caller asked for, so tests for other errors name it
        // explicitly.
        return TestSupport::ErrorOf<T>([&] { Utils::IniFile ini(lines, Identity(), config); });
    }

    // The result refers into ini, which the caller must keep alive. The size check cannot be an
    // ASSERT, because that returns without a value.
    const Utils::IniFileSection& Default(const Utils::IniFile& ini)
    {
        EXPECT_EQ(ini.m_sections.Size(), 1u);
        return *ini.m_sections[0];
    }
}

TEST(IniFileTest, TextWithoutItemsHoldsOneEmptyDefaultSection)
{
    // An unclosed block comment is no error at the end of the text; in the third case it swallows
    // "k = v", so no item is left.
    for (const Lines& lines : {Lines{}, Lines{"", "  \t", "// note", "/* block */"}, Lines{"/* never closed", "k = v"}})
    {
        const Utils::IniFile ini(lines, Identity(), Utils::IniFileConfig());
        ASSERT_EQ(ini.m_sections.Size(), 1u);
        EXPECT_EQ(ini.m_sections[0]->m_name, "default");
        EXPECT_EQ(ini.m_sections[0]->m_items.Size(), 0u);
    }
}

TEST(IniFileTest, ItemValuesAfterCommentsAndQuotes)
{
    struct Case
    {
        std::string line;
        std::string name;
        std::string value;
    };
    // Comments go first, then the line is split at the first "=", then both parts are trimmed, and
    // last an enclosing pair of quotes is removed. That is why blanks inside quotes survive and a
    // lone quote stays as it is.
    const Case cases[] = {
        {"a = 1 // note", "a", "1"},
        {"k = \"a//b\"", "k", "a//b"},           // "//" inside quotes is text
        {"a = \"b\" // c", "a", "b"},            // quotes balanced before the comment
        {"a = \"x // y", "a", "\"x // y"},       // an odd quote protects the rest of the line
        {"k", "k", ""},
        {"=v", "", "v"},
        {"k = a = b", "k", "a = b"},             // split at the first "="
        {"k = \"\"", "k", ""},
        {"k = \"", "k", "\""},
        {"k = \"  spaced  \"", "k", "  spaced  "},
        {"/* a /* b */ c */ k = v", "k", "v"},   // block comments nest
        {"k/* x */ = v", "k", "v"},
        {"\t k\t=\tv \r\n", "k", "v"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.line);
        const Utils::IniFile ini(Lines{c.line}, Identity(), Utils::IniFileConfig());
        const Utils::IniFileSection& s = Default(ini);
        ASSERT_EQ(s.m_items.Size(), 1u);
        EXPECT_EQ(s.m_items[0]->m_name, c.name);
        EXPECT_EQ(s.m_items[0]->m_value, c.value);
        EXPECT_EQ(s.m_items[0]->m_line, 0);
    }
}

TEST(IniFileTest, BlockCommentsSpanLinesAndLineCommentsEndThem)
{
    // An item may follow the end of a block comment on the same line; it gets the number of that
    // line, 2, not of the line where the comment began.
    const Utils::IniFile ini(Lines{"/* one", "two", "three */ k = v", "x = 1"}, Identity(), Utils::IniFileConfig());
    const Utils::IniFileSection& s = Default(ini);
    ASSERT_EQ(s.m_items.Size(), 2u);
    EXPECT_EQ(s.m_items[0]->m_name, "k");
    EXPECT_EQ(s.m_items[0]->m_line, 2);
    EXPECT_EQ(s.m_items[1]->m_line, 3);

    // The line comment ends line 0 inside the block comment, which stays open.
    const Utils::IniFile open(Lines{"/* a // b */", "k = v"}, Identity(), Utils::IniFileConfig());
    EXPECT_EQ(Default(open).m_items.Size(), 0u);

    // Markers inside quotes open nothing.
    const Utils::IniFile quoted(Lines{"k = \"/*\"", "j = 2"}, Identity(), Utils::IniFileConfig());
    // If the quoted marker opened a block, the second item would be missing.
    ASSERT_EQ(Default(quoted).m_items.Size(), 2u);
    EXPECT_EQ(Default(quoted).m_items[0]->m_value, "/*");
}

TEST(IniFileTest, ParseErrorsCarryLineAndData)
{
    EXPECT_EQ(LoadError(Lines{"x */"}), "Can't close global comment at 0; data: x */");
    // The data part shows the line untrimmed, with the blanks around the header.
    EXPECT_EQ(LoadError(Lines{"a = 1", "", "  [Main]  "}), "Sections not allowed at 2; data:   [Main]  ");
    EXPECT_EQ(LoadError(Lines{"[Main"}, WithSections()), "Bad section syntax at 0; data: [Main");
    EXPECT_EQ(LoadError(Lines{"k = v", "["}, WithSections()), "Bad section syntax at 1; data: [");
    // Duplicate errors name the item or section instead of a line.
    EXPECT_EQ(LoadError(Lines{"k = 1", "k = 2"}), "Duplicate item k");
    // The item before the header has already created the section "default", so an explicit header
    // of that name collides with it.
    EXPECT_EQ(LoadError(Lines{"k = 1", "[default]"}, WithSections()), "Duplicate section, name default");
    EXPECT_EQ(LoadError(Lines{"[A]", "[B]", "[A]"}, WithSections()), "Duplicate section, name A");
}

TEST(IniFileTest, ErrorsShowTheLineThroughTheConfiguredFilter)
{
    Utils::IniFileConfig config;
    config.m_errorLineText = [](const std::string& line) { return "<" + std::to_string(line.size()) + ">"; };
    EXPECT_EQ(LoadError(Lines{"a = 1", "key = secret */"}, config), "Can't close global comment at 1; data: <15>");
    EXPECT_EQ(LoadError(Lines{"[s]"}, config), "Sections not allowed at 0; data: <3>");
    config.m_sectionsAllowed = true;
    EXPECT_EQ(LoadError(Lines{"[s"}, config), "Bad section syntax at 0; data: <2>");
}

TEST(IniFileTest, SectionNamesFollowTheIdentifierRule)
{
    // Names are not trimmed, so blanks at the edges are refused. So are a leading digit, a dot, a
    // tab and a non-ASCII byte.
    EXPECT_EQ(LoadError(Lines{"[ Main ]"}, WithSections()), "Bad identificator  Main ");
    EXPECT_EQ(LoadError(Lines{"[2nd]"}, WithSections()), "Bad identificator 2nd");
    EXPECT_EQ(LoadError(Lines{"[Main.x]"}, WithSections()), "Bad identificator Main.x");
    EXPECT_EQ(LoadError(Lines{"[Tab\tx]"}, WithSections()), "Bad identificator Tab\tx");
    // Compares the first 21 characters, which end at "Caf", so the test does not depend on how the
    // byte after them is shown.
    EXPECT_EQ(LoadError(Lines{"[Caf\xE9]"}, WithSections()).substr(0, 21), "Bad identificator Caf");

    // Inner blanks, hyphens, digits and underscores are allowed, and so is an empty name.
    const Utils::IniFile ini(Lines{"[Main Part-2_x]", "a = 1", "[]", "b = 2", "[main]"}, Identity(), WithSections());
    // No "default" among the three: that section appears when an item comes before any header, or
    // when the text has neither.
    ASSERT_EQ(ini.m_sections.Size(), 3u);
    EXPECT_EQ(ini["Main Part-2_x"].m_items.Size(), 1u);
    // With nullptr as default a missing item would throw, so this also proves that "b" was found.
    EXPECT_EQ(ini[""].GetItemValue("b", nullptr), "2");
    // Names are case-sensitive: "Main..." and "main" are different sections.
    EXPECT_NE(ini.SectionByName("main"), nullptr);
    EXPECT_EQ(ini.SectionByName("MAIN"), nullptr);
}

TEST(IniFileTest, ManyDistinctSectionsAndKeysKeepTheirOrderAndAreFound)
{
    Lines lines;
    // With 20000 sections, a duplicate check that walked through all earlier names would need
    // about 200 million comparisons.
    for (int i = 0; i < 20000; ++i)
    {
        lines.push_back("[s" + std::to_string(i) + "]");
        lines.push_back("k" + std::to_string(i) + " = " + std::to_string(i));
    }
    const Utils::IniFile ini(lines, Identity(), WithSections());
    ASSERT_EQ(ini.m_sections.Size(), 20000u);
    // Sections stay in input order, so the index equals the number in the name.
    EXPECT_EQ(ini.m_sections[12345]->m_name, "s12345");
    EXPECT_EQ(ini["s19999"].Item("k19999").m_value, "19999");
    EXPECT_EQ(LoadError(Lines{"[a]", "[b]", "[a]"}, WithSections()), "Duplicate section, name a");
}

TEST(IniFileTest, DuplicatesWhenAllowedAndFirstMatchWins)
{
    Utils::IniFileConfig config = WithSections();
    // Items and sections have separate switches; this input needs both, as "k" repeats within the
    // first "A" and "A" itself repeats.
    config.m_duplicateItemsAllowed = true;
    config.m_duplicateSectionsAllowed = true;
    // Equal sections are not merged: the first "A" holds 1 and 2, the second holds 3. Lookup by
    // name stops at the first match, so the second "A" is reached by index only.
    const Utils::IniFile ini(Lines{"[A]", "k = 1", "k = 2", "[A]", "k = 3"}, Identity(), config);
    ASSERT_EQ(ini.m_sections.Size(), 2u);
    EXPECT_EQ(ini["A"].Item("k").m_value, "1");
    EXPECT_EQ(ini["A"].m_items.Size(), 2u);
    EXPECT_EQ(ini.m_sections[1]->FindItem("k")->m_value, "3");
}

TEST(IniFileTest, ItemsBeforeTheFirstHeaderFallIntoDefault)
{
    // The default section is created by the first item and therefore comes before "Brand" in the
    // list.
    const Utils::IniFile ini(Lines{"a = 1", "[Brand]", "b = 2"}, Identity(), WithSections());
    ASSERT_EQ(ini.m_sections.Size(), 2u);
    EXPECT_EQ(ini.m_sections[0]->m_name, "default");
    EXPECT_EQ(ini["default"].Item("a").m_value, "1");
    EXPECT_EQ(ini["Brand"].Item("b").m_line, 2);
}

TEST(IniFileTest, LookupErrorsAndDefaults)
{
    const Utils::IniFile ini(Lines{"k = v"}, Identity(), Utils::IniFileConfig());
    const Utils::IniFileSection& s = ini["default"];
    // A default is used when the item is absent; nullptr means there is none, and then the lookup
    // throws.
    EXPECT_EQ(s.GetItemValue("k", "d"), "v");
    EXPECT_EQ(s.GetItemValue("absent", "d"), "d");
    // FindItem() and SectionByName() answer a miss with nullptr, while Item() and operator[]
    // throw. Item names are case-sensitive too.
    EXPECT_EQ(s.FindItem("K"), nullptr);
    EXPECT_EQ(TestSupport::ErrorOf<Utils::IniFileSection::ItemNotFound>([&] { s.GetItemValue("absent", nullptr); }),
              "Item not found, name absent");
    EXPECT_EQ(TestSupport::ErrorOf<Utils::IniFileSection::ItemNotFound>([&] { s.Item("x"); }), "Item not found, name x");
    EXPECT_EQ(TestSupport::ErrorOf<Utils::IniFile::SectionNotFound>([&] { ini["Main"]; }), "Section not found, name Main");
    EXPECT_EQ(ini.SectionByName("Main"), nullptr);
}

TEST(IniFileTest, AsBoolAcceptsTheBooleanWordsOnly)
{
    // The empty string yields no item but still counts as a line, which puts "g" at 7 and "h" at 8
    // in the messages below.
    const Lines lines{"a = 1", "b = 0", "c = true", "d = T", "e = fAlSe", "f = f", "", "g = yes", "h = "};
    const Utils::IniFile ini(lines, Identity(), Utils::IniFileConfig());
    const Utils::IniFileSection& s = Default(ini);
    EXPECT_TRUE(s.Item("a").AsBool());
    EXPECT_FALSE(s.Item("b").AsBool());
    EXPECT_TRUE(s.Item("c").AsBool());
    EXPECT_TRUE(s.Item("d").AsBool());
    EXPECT_FALSE(s.Item("e").AsBool());
    EXPECT_FALSE(s.Item("f").AsBool());

    bool error = false;
    EXPECT_TRUE(s.Item("a").AsBool(&error));
    EXPECT_FALSE(error);
    // With an error pointer a bad value gives false and sets the flag, so false alone does not
    // tell a real "no" from a failure. Without the pointer the same value throws.
    EXPECT_FALSE(s.Item("g").AsBool(&error));
    EXPECT_TRUE(error);

    EXPECT_EQ(TestSupport::ErrorOf<Utils::IniFileItem::ConvertException>([&] { s.Item("g").AsBool(); }),
              "Can't convert item's g value yes to bool in line 7");
    // An empty value is no boolean either; the message then has two blanks in a row where the
    // value would be.
    EXPECT_EQ(TestSupport::ErrorOf<Utils::IniFileItem::ConvertException>([&] { s.Item("h").AsBool(); }),
              "Can't convert item's h value  to bool in line 8");
}

TEST(IniFileTest, QtLinesRoundTripThroughWindows1251)
{
    const QString name = QString::fromUtf8("\xD0\x98\xD0\xBC\xD1\x8F");  // Cyrillic "Imya"
    const QString value = QString::fromUtf8("\xD0\x97\xD0\xBD\xD0\xB0\xD1\x87\xD0\xB5\xD0\xBD\xD0\xB8\xD0\xB5 \"q\"");
    // The last value is a single guillemet, two bytes in UTF-8 but one, 0xAB, in Windows-1251.
    const QStringList lines{name + " = " + value + " // comment", "x = \"\xC2\xAB\""};
    // The items hold bytes in the given encoding, not UTF-8, so callers need the same codec to get
    // the text back.
    const Utils::QtIniFile ini(lines, "Windows-1251", Utils::IniFileConfig());
    const Utils::IniFileSection& s = Default(ini);
    ASSERT_EQ(s.m_items.Size(), 2u);

    QTextCodec* cp1251 = QTextCodec::codecForName("Windows-1251");
    EXPECT_EQ(s.m_items[0]->m_name, cp1251->fromUnicode(name).toStdString());
    EXPECT_EQ(s.m_items[0]->m_name.size(), 3u);  // one byte a character
    // The inner quotes around q survive because the value does not begin with a quote, so there is
    // no enclosing pair to remove.
    EXPECT_EQ(cp1251->toUnicode(s.m_items[0]->m_value.c_str()), value);
    EXPECT_EQ(s.m_items[1]->m_value, "\xAB");
}

TEST(IniFileDeathTest, BrokenContractsAreFatal)
{
    // A null name and an unknown name are caught by different checks: the first before any codec
    // is looked up, the second by the result of the lookup.
    EXPECT_DEATH(Utils::QtIniFile(QStringList(), nullptr, Utils::IniFileConfig()),
                 UtilsTest::AssertText("pEncoding != 0"));
    EXPECT_DEATH(Utils::QtIniFile(QStringList(), "No-Such-Codec", Utils::IniFileConfig()),
                 UtilsTest::AssertText("m_pCodec != 0"));
    Utils::IniFileSection section("s");
    // A null item is refused even with true as the second argument.
    EXPECT_DEATH(section.AddItem(nullptr, true), UtilsTest::AssertText("pItem != 0"));
    const Lines none;
    const Identity conv;
    // Over an empty container the source is at its end from the start, so a caller has to ask
    // Eof() before each read.
    Utils::IniFile::ContDataSrc<Lines, Identity> src(none, conv);
    EXPECT_DEATH(src.ReadNextLine(), UtilsTest::AssertText("!Eof()"));
}

/*
 * Feeds configuration lines through a loader and into bound variables, then checks the values, the
 * exception text, the listing and the saved form. Text lines become a string list, the loader
 * splits them into names and values, and LoadFrom writes each value into the variable registered
 * under that name. Registration comes first and Complete closes it before anything is listed,
 * loaded or saved; the death tests pin that order. The last tests run the self-test built into
 * MetaConfig, both with its default input and with lines that make it fail.
 */
#include <string>

#include <gtest/gtest.h>

#include "TestSupport/ErrorText.h"
#include "Utils/MetaConfig.h"
#include "Utils/MetaConfigLoader.h"
#include "Utils/StringList.h"
#include "UtilsTestHelpers.h"

using UtilsTest::AssertText;

namespace
{
    Utils::StringList Lines(std::initializer_list<const char*> lines)
    {
        Utils::StringList list;
        for (const char* l : lines)
            list.append(QString::fromUtf8(l));
        return list;
    }

    // optBool, optInt and optQString, names without regard to case.
    struct Options
    {
        bool optBool = false;
        int optInt = 0;
        QString optQString;
        // Add ties cfg to the members above, so LoadFrom changes them directly and an Options
        // object has to stay where it was built.
        Utils::MetaConfig cfg{true};

        Options()
        {
            cfg.Add(optBool, "optBool", "");
            cfg.Add(optInt, "optInt", "");
            cfg.Add(optQString, "optQString", "");
            cfg.Complete();
        }

        // "ok" or "<exception class>: <text>".
        std::string Load(const Utils::StringList& lines)
        {
            try
            {
                // The flag has to agree with the one given to cfg: true makes names match without
                // regard to case in both.
                Utils::MetaConfigLoader loader(lines, true);
                cfg.LoadFrom(loader);
                return "ok";
            }
            catch (const Utils::MetaConfigLoader::SyntaxError& e) { return "SyntaxError: " + Text(e); }
            catch (const Utils::MetaConfigLoader::DuplicateName& e) { return "DuplicateName: " + Text(e); }
            catch (const Utils::MetaConfig::BadConversion& e) { return "BadConversion: " + Text(e); }
            catch (const Utils::MetaConfig::UnknownFieldName& e) { return "UnknownFieldName: " + Text(e); }
        }

        static std::string Text(const ESS::BaseException& e)
        {
            // The exception text is wide; going through QString turns it into UTF-8 that compares
            // with the plain literals.
            return QString::fromStdWString(e.getTextMessage()).toStdString();
        }
    };
}

TEST(MetaConfigTest, LinesLoadIntoTheOptions)
{
    struct Case
    {
        // Holds no copy of the strings. The array behind it lives as long as the Case only because
        // the table is filled by aggregate initialization.
        std::initializer_list<const char*> lines;
        std::string status;
        bool optBool;
        int optInt;
        const char* optQString;
    };
    const Case cases[] = {
        {{"optBool = t\\", "rue", "optInt = 1"}, "ok", true, 1, ""},
        {{"optBool = \\", "true\\", "optInt = 100\\", "optQString = text\\"}, "ok", true, 100, "text"},
        {{"optQString = begin \\", "\\ //comment", "text \\", "end"}, "ok", false, 0, "begintextend"},
        {{"optQString = begin \\", "", "// only a comment", "end"}, "ok", false, 0, "beginend"},
        {{"OPTINT = 5", "  // comment", "   "}, "ok", false, 5, ""},
        {{"optQString = a = b"}, "ok", false, 0, "a = b"},
        {{"optQString = a//b"}, "ok", false, 0, "a"},
        {{"optQString = a\\b\\", "c"}, "ok", false, 0, "ac"},
        {{"optQString ="}, "ok", false, 0, ""},
        {{"optQString = begin ", "\\", "text \\", "end"}, "SyntaxError: Line 2: \\", false, 0, ""},
        {{"optQString = some \\", "text ", "optBool"}, "SyntaxError: Line 3: optBool", false, 0, ""},
        {{"optQString = text", "  optQString = text2"}, "DuplicateName: Line 2:   optQString = text2", false, 0, ""},
        {{"optint = 1", "OPTINT = 2"}, "DuplicateName: Line 2: OPTINT = 2", false, 0, ""},
        {{"optInt = text"}, "BadConversion: String: text", false, 0, ""},
        {{"optBool = maybe"}, "BadConversion: String: MAYBE", false, 0, ""},
        {{"optInt = 7", "_unknownOpt_ = text2", "optBool = 1"}, "UnknownFieldName: _unknownOpt_", false, 7, ""},
    };
    for (const Case& c : cases)
    {
        // A new object for each case, so that values left by one load cannot satisfy the next.
        Options o;
        EXPECT_EQ(o.Load(Lines(c.lines)), c.status) << *c.lines.begin();
        EXPECT_EQ(o.optBool, c.optBool) << *c.lines.begin();
        EXPECT_EQ(o.optInt, c.optInt) << *c.lines.begin();
        EXPECT_EQ(o.optQString.toStdString(), c.optQString) << *c.lines.begin();
    }
}

// One object is reused on purpose: 42 has to survive the failed "12x", which is rejected whole
// rather than read as 12. Boolean text is upper-cased before it is compared, hence YES in the
// message.
TEST(MetaConfigTest, AValueThatDoesNotConvertKeepsTheOldOne)
{
    Options o;
    ASSERT_EQ(o.Load(Lines({"optInt = 42", "optBool = T"})), "ok");
    EXPECT_EQ(o.Load(Lines({"optInt = 12x"})), "BadConversion: String: 12x");
    EXPECT_EQ(o.optInt, 42);
    EXPECT_EQ(o.Load(Lines({"optBool = yes"})), "BadConversion: String: YES");
    EXPECT_TRUE(o.optBool);
    EXPECT_EQ(o.Load(Lines({"optBool = f", "optInt = -3"})), "ok");
    EXPECT_FALSE(o.optBool);
    EXPECT_EQ(o.optInt, -3);
}

TEST(MetaConfigTest, ListingAndSavedFormReadBack)
{
    QString testName = "TestLapd";
    QString logFile;
    bool flag = true;
    int count = 12;
    Utils::MetaConfig cfg(true);
    cfg.Add(testName, "TestName", "Test name, formal");
    cfg.Add(logFile, "LogFileName", "");
    cfg.Add(flag, "Flag", "on or off");
    cfg.Add(count, "Count", "");
    cfg.Complete();

    // The dashes appear only when a field has a description.
    EXPECT_EQ(cfg.ListAllFields().toStdString(),
              "TestName (string) -- Test name, formal\nLogFileName (string)\nFlag (boolean) -- on or off\n"
              "Count (integer)\n");
    Utils::StringList saved;
    cfg.SaveTo(saved);
    // Descriptions are saved as trailing comments, which the loader strips again, so they do not
    // end up in the values.
    EXPECT_EQ(saved, (QStringList{"TestName = TestLapd // Test name, formal", "LogFileName = ",
                                  "Flag = true // on or off", "Count = 12"}));

    // Without this reset the checks after loading would pass even if nothing had been read back.
    testName.clear();
    flag = false;
    count = 0;
    cfg.LoadFrom(Utils::MetaConfigLoader(saved, true));
    EXPECT_EQ(testName, "TestLapd");
    EXPECT_TRUE(flag);
    EXPECT_EQ(count, 12);
    // The second argument asks for case to be ignored; a name that is not found gives a null
    // pointer.
    EXPECT_EQ(cfg.FindByName("testname", true), cfg.FindByName("TestName", false));
    EXPECT_EQ(cfg.FindByName("testname", false), nullptr);
}

TEST(MetaConfigTest, NamesCompareExactlyWhenAsked)
{
    bool a = false;
    bool b = false;
    Utils::MetaConfig cfg(false);
    cfg.Add(a, "opt", "");
    cfg.Add(b, "OPT", "");
    cfg.Complete();
    // With true here, the three spellings would count as duplicates. "Opt" matches neither field,
    // so LoadFrom throws on the third line, after b has already been set.
    Utils::MetaConfigLoader loader(Lines({"OPT = 1", "opt = 0", "Opt = 1"}), false);
    ASSERT_EQ(loader.Size(), 3);
    EXPECT_THROW(cfg.LoadFrom(loader), Utils::MetaConfig::UnknownFieldName);
    EXPECT_FALSE(a);
    EXPECT_TRUE(b);
}

// Each statement dies in a child process, so every block builds its own cfg. The expected texts
// are the asserted conditions themselves, and rewording a condition in MetaConfig means changing
// them here too.
TEST(MetaConfigDeathTest, WrongCallingOrderIsFatal)
{
    int v = 0;
    EXPECT_DEATH(
        {
            Utils::MetaConfig cfg(true);
            cfg.Complete();
            cfg.Add(v, "x", "");
        },
        AssertText("!m_completed"));
    EXPECT_DEATH(
        {
            Utils::MetaConfig cfg(true);
            cfg.Add(v, "x", "");
            cfg.Add(v, "X", "");
        },
        AssertText("FindByName(name, m_namesIgnoreCase) == 0"));
    EXPECT_DEATH(Utils::MetaConfig(true).Add(v, "", ""), AssertText("name.size() > 0"));
    EXPECT_DEATH(Utils::MetaConfig(true).ListAllFields(), AssertText("m_completed"));
    EXPECT_DEATH(
        {
            Utils::MetaConfig cfg(true);
            cfg.Complete();
            cfg.Complete();
        },
        AssertText("!m_completed"));
}

// ---- the self-test ------------------------------------------------------------------------------

TEST(MetaConfigSelfTest, PassesSilently)
{
    // Capturing has to be ended by GetCapturedStdout before another capture can start.
    testing::internal::CaptureStdout();
    EXPECT_EQ(TestSupport::ErrorOf<ESS::TutException>([] { Utils::MetaConfig::RunTest(true); }), "<none>");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(MetaConfigSelfTest, PrintsTheListingAndTheSavedLinesUnlessSilent)
{
    testing::internal::CaptureStdout();
    EXPECT_EQ(TestSupport::ErrorOf<ESS::TutException>([] { Utils::MetaConfig::RunTest(false); }), "<none>");
    // Listing entries each end in a newline, but the saved lines are printed with nothing between
    // them, so they run together here.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "TestName (string) -- Test name, formal\n"
              "TimeToRunMs (integer) -- Time to run in ms\n"
              "LogFileName (string)\n"
              "DropPackets (boolean) -- Enable drop L2 packets\n"
              "\n\n"
              "TestName = TestLapd // Test name, formal"
              "TimeToRunMs = 100 // Time to run in ms"
              "LogFileName = "
              "DropPackets = true // Enable drop L2 packets");
}

TEST(MetaConfigSelfTest, BrokenScenariosFailWithTheirCheck)
{
    // The first four cases expect the text of the check that fails. A lone comment yields no
    // entries, so it stops at the same first-name check as a wrong name does.
    const struct
    {
        std::initializer_list<const char*> lines;
        const char* failure;
    } cases[] = {
        {{"Name = TestLapd", "DropPackets = true"}, "loader.NameAt(0) == \"TestName\""},
        {{"// nothing but a comment"}, "loader.NameAt(0) == \"TestName\""},
        {{"TestName = TestDss", "DropPackets = true"}, "0 && \"Bad test type\""},
        {{"TestName = TestLapd", "DropPackets = false"}, "test.DropPackets"},
        // The loader's own exceptions pass through.
        {{"TestName = TestLapd", "testname = TestX"}, "Line 2: testname = TestX"},
    };
    for (const auto& c : cases)
    {
        // Catches the base class because the last case ends in a loader exception rather than a
        // failed check.
        const std::string failure =
            TestSupport::ErrorOf<ESS::BaseException>([&] { Utils::MetaConfig::RunTest(true, Lines(c.lines)); });
        EXPECT_EQ(failure, c.failure) << *c.lines.begin();
    }
}

/*
 * Pins down how text of key=value items becomes a map: semicolons separate the items, white space
 * around items, keys and values is dropped, and blank items are skipped. Faulty input is checked
 * by the wording of the exception it raises.
 */
#include <string>

#include <gtest/gtest.h>

#include "ESS/ErrorsSubsystem.h"
#include "Utils/ParseOptionsMap.h"
#include "Utils/StringUtils.h"

namespace
{
    std::string Error(const std::string& text)
    {
        try
        {
            Utils::ParseOptionsMapCont<Utils::OptionsMap>(text);
        }
        catch (const ESS::Exception& e)
        {
            return Utils::WstringToUtf8(e.getTextMessage());
        }
        return "<none>";
    }
}

TEST(ParseOptionsMapTest, ItemsKeysAndValues)
{
    using Map = Utils::OptionsMap;
    const auto parse = [](const std::string& text) { return Utils::ParseOptionsMapCont<Map>(text); };
    EXPECT_EQ(parse(""), Map());
    EXPECT_EQ(parse(" ; ;\t\n; "), Map());
    EXPECT_EQ(parse("a=1;;b = 2"), (Map{{"a", "1"}, {"b", "2"}}));
    EXPECT_EQ(parse("a = 1; b = 2; "), (Map{{"a", "1"}, {"b", "2"}}));
    EXPECT_EQ(parse("\v k \f = \t v w \r\n"), (Map{{"k", "v w"}}));  // the locale's white space
    // The first '=' ends the key, so "y = a=b" gives key y with value "a=b"; key and value may
    // each be empty.
    EXPECT_EQ(parse("=5;x=;y = a=b"), (Map{{"", "5"}, {"x", ""}, {"y", "a=b"}}));
    EXPECT_EQ(parse("R.App*.Sip = 0x10"), (Map{{"R.App*.Sip", "0x10"}}));

    EXPECT_EQ(Error("a=1;a=2"), "Duplicate key 'a'");
    EXPECT_EQ(Error("a = 1; a =3"), "Duplicate key 'a'");
    EXPECT_EQ(Error("a=1; b c ;"), "Can't find '=' in b c");
}

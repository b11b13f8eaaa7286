// The fields of the host emulator's commands, read by the forms of their table rows: every row of
// the host's and the remote peer's tables has a form that reads, takes a command made of sample
// values, and refuses a field too many or one missing; the forms' optional fields, alternatives
// and the rest-of-the-command text; the number rule (decimal digits, leading zeros ignored).

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FieldForm.h"
#include "RemotePeer.h"
#include "Scenario.h"

namespace
{
    using FormFields = std::vector<std::string>;

    struct TableRow
    {
        std::string name;
        std::string form;
    };

    // The rows of both command tables: the peer's from its help (the name, then the form).
    std::vector<TableRow> EveryCommandRow()
    {
        std::vector<TableRow> rows;
        for (const HostEmu::Scenario::Command& command : HostEmu::Scenario::Commands())
            rows.push_back({command.name, command.form});
        for (const HostEmu::HelpRow& row : RemotePeer::Peer::Help())
        {
            const std::size_t formAt = std::min(row.usage.find_first_of(":["), row.usage.size());
            rows.push_back({row.usage.substr(0, formAt), row.usage.substr(formAt)});
        }
        return rows;
    }

    // The refusal's text, or "" when the fields are taken.
    std::string FieldRefusal(const std::string& form, const FormFields& fields)
    {
        try
        {
            HostEmu::CheckFields(form, fields);
            return "";
        }
        catch (const std::invalid_argument& e)
        {
            return e.what();
        }
    }
}

TEST(HostEmulatorFieldForm, EveryRowsFormReadsAndTakesItsSample)
{
    for (const TableRow& row : EveryCommandRow())
    {
        ASSERT_EQ("", HostEmu::FormFault(row.form)) << row.name;
        FormFields fields{row.name};
        const FormFields sample = HostEmu::SampleFields(row.form);
        fields.insert(fields.end(), sample.begin(), sample.end());
        EXPECT_EQ("", FieldRefusal(row.form, fields)) << ::testing::PrintToString(fields);
    }
}

TEST(HostEmulatorFieldForm, EveryRowRefusesAFieldTooManyAndOneMissing)
{
    for (const TableRow& row : EveryCommandRow())
    {
        FormFields fields{row.name};
        const FormFields sample = HostEmu::SampleFields(row.form);
        fields.insert(fields.end(), sample.begin(), sample.end());
        const std::string usage = " (usage: " + row.name + row.form + ")";
        // A text takes the rest: a field more is part of it.
        const bool endsWithText = row.form.size() >= 7 && row.form.compare(row.form.size() - 7, 7, ":<text>") == 0;
        const bool endsOptionalText = row.form.size() >= 9 && row.form.compare(row.form.size() - 9, 9, "[:<text>]") == 0;
        if (!endsWithText && !endsOptionalText)
        {
            FormFields more = fields;
            more.push_back("surplus");
            EXPECT_EQ("surplus field 'surplus'" + usage, FieldRefusal(row.form, more)) << row.name;
        }
        if (!row.form.empty() && row.form[0] == ':')
        {
            EXPECT_EQ("a field is missing" + usage, FieldRefusal(row.form, {row.name})) << row.name;
        }
    }
}

TEST(HostEmulatorFieldForm, FieldsTakenAndRefused)
{
    const std::string u32 = "is not a whole number from 0 to 4294967295 (decimal digits)";
    const std::string u64 = "is not a whole number from 0 to 18446744073709551615 (decimal digits)";
    const struct
    {
        std::string form;
        FormFields fields;
        std::string why;  // "" taken
    } cases[] = {
        // Numbers: decimal digits, leading zeros ignored.
        {":<n>", {"c", "0"}, ""},
        {":<n>", {"c", "08"}, ""},
        {":<n>", {"c", "010"}, ""},
        {":<n>", {"c", "4294967295"}, ""},
        {":<n>", {"c", "4294967296"}, "'4294967296' " + u32},
        {":<n>", {"c", "0x10"}, "'0x10' " + u32},
        {":<n>", {"c", "+1"}, "'+1' " + u32},
        {":<n>", {"c", "-0"}, "'-0' " + u32},
        {":<n>", {"c", "1 "}, "'1 ' " + u32},
        {":<n>", {"c", "1.0"}, "'1.0' " + u32},
        {":<n>", {"c", "1e3"}, "'1e3' " + u32},
        {":<n>", {"c", ""}, "'' " + u32},
        {":<n>", {"c"}, "a field is missing (usage: c:<n>)"},
        {":<n>", {"c", "1", ""}, "surplus field '' (usage: c:<n>)"},
        {":<code>", {"c", "255"}, ""},
        {":<code>", {"c", "0255"}, ""},
        {":<code>", {"c", "256"}, "'256' is not a whole number from 0 to 255 (decimal digits)"},
        {":<n-th>", {"c", "0"}, "'0' is not a whole number from 1 to 4294967295 (decimal digits)"},
        {":<bytes>", {"c", "18446744073709551615"}, ""},
        {":<bytes>", {"c", "18446744073709551616"}, "'18446744073709551616' " + u64},
        {":<seconds>", {"c", "0.25"}, ""},
        {":<seconds>", {"c", "1e3"}, "'1e3' is not a number of seconds (digits, a fraction after '.')"},
        // Alternatives: a kind or words typed as they are.
        {":<n|all>", {"c", "all"}, ""},
        {":<n|all>", {"c", "12"}, ""},
        {":<n|all>", {"c", "every"}, "'every' " + u32 + ", nor all"},
        {":<up|down>", {"c", "down"}, ""},
        {":<up|down>", {"c", "Up"}, "'Up' is not up or down"},
        // Optional fields: an optional word only when typed; an optional number passed over for
        // the word of a later field.
        {":<Name>[:null]", {"c", "E"}, ""},
        {":<Name>[:null]", {"c", "E", "null"}, ""},
        {":<Name>[:null]", {"c", "E", "NULL"}, "surplus field 'NULL' (usage: c:<Name>[:null])"},
        {":<Name>[:null]", {"c", ""}, "the field <Name> is empty"},
        {":<from>[:<to>][:nowait]", {"c", "5"}, ""},
        {":<from>[:<to>][:nowait]", {"c", "5", "nowait"}, ""},
        {":<from>[:<to>][:nowait]", {"c", "5", "6"}, ""},
        {":<from>[:<to>][:nowait]", {"c", "5", "6", "nowait"}, ""},
        {":<from>[:<to>][:nowait]", {"c", "5", "now"}, "'now' " + u64},
        {":<from>[:<to>][:nowait]", {"c", "5", "nowait", "nowait"},
         "surplus field 'nowait' (usage: c:<from>[:<to>][:nowait])"},
        {":<from>[:<to>][:nowait]", {"c", "5", "6", "7"}, "surplus field '7' (usage: c:<from>[:<to>][:nowait])"},
        {"[:<server>]", {"c"}, ""},
        {"[:<server>]", {"c", "s"}, ""},
        {"[:<server>]", {"c", ""}, "the field <server> is empty"},
        {"", {"c"}, ""},
        {"", {"c", "x"}, "surplus field 'x' (usage: c)"},
        // A text takes the rest of the command, colons and all.
        {":<n>:<text>", {"c", "2", "a", "", "b"}, ""},
        {":<n>:<text>", {"c", "2"}, "a field is missing (usage: c:<n>:<text>)"},
        {":<n>:<text>", {"c", "2", ""}, "the text is empty"},
        {":<ms>[:<text>]", {"c", "2"}, ""},
        {":<ms>[:<text>]", {"c", "2", "a|b", "c"}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.why, FieldRefusal(c.form, c.fields)) << c.form << " " << ::testing::PrintToString(c.fields);
}

TEST(HostEmulatorFieldForm, TextsThatAreNoFormSayWhy)
{
    const struct
    {
        std::string form;
        std::string why;
    } cases[] = {
        {"", ""},
        {":<n>[:<to>][:nowait]", ""},
        {"<n>", "the form '<n>' has a field without ':' in front"},
        {":", "the form ':' has an empty field"},
        {":<n", "the form ':<n' has a '<' without '>'"},
        {":<>", "the form ':<>' has an empty name between '<>'"},
        {":<a||b>", "the form ':<a||b>' has an empty name between '<>'"},
        {"[:<n>", "the form '[:<n>' has a '[' without ']' after its field"},
        {":<text>:<n>", "the form ':<text>:<n>' has a field after <text>"},
        {":<n|text>", "the form ':<n|text>' has <text> among alternatives"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.why, HostEmu::FormFault(c.form)) << c.form;
}

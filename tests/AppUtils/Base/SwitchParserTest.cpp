/*
 * Checks how a list of arguments is split into switches, each with the values that follow it.
 * Results are flattened to one string, so a table row can state either the switches or the error
 * text.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppUtils/Base/SwitchParser.h"

namespace
{
    // "name:v1,v2|name2:" for the switches, or the error text.
    std::wstring Parsed(const std::vector<std::wstring>& args)
    {
        const AppUtils::SwitchParserResult res = AppUtils::ParseSwitches(args);
        // An error must come with no switches; if some are returned beside it, this text matches
        // no row.
        if (!res.m_error.empty())
            return res.m_switches.empty() ? res.m_error : L"<switches beside an error>";
        std::wstring text;
        for (const AppUtils::CmdItem& item : res.m_switches)
        {
            text += (text.empty() ? L"" : L"|") + item.m_name + L":";
            for (std::size_t i = 0; i < item.m_values.size(); ++i)
                text += (i == 0 ? L"" : L",") + item.m_values[i];
        }
        return text;
    }
}

TEST(SwitchParserTest, SwitchesAndTheirValues)
{
    struct Case { std::vector<std::wstring> args; std::wstring parsed; };
    // Only a double dash starts a switch, so "-1" is a value. Just two dashes are removed, "="
    // does not split, and repeated switches stay separate. One bare "--" rejects the whole list.
    const Case cases[] = {
        {{}, L""},
        {{L"--cr-crash-count", L"3"}, L"cr-crash-count:3"},
        {{L"--a", L"--b", L"x", L"-1", L"y"}, L"a:|b:x,-1,y"},
        {{L"--a", L"1", L"--a", L"2"}, L"a:1|a:2"},
        {{L"---x", L"--K=v"}, L"-x:|K=v:"},
        {{L"value"}, L"First arg is not switch"},
        {{L""}, L"First arg is not switch"},
        {{L"-x", L"--a"}, L"First arg is not switch"},
        {{L"--"}, L"Empty switch"},
        {{L"--a", L"1", L"--"}, L"Empty switch"},
        {{L"--a", L"--", L"1"}, L"Empty switch"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Parsed(c.args), c.parsed) << (c.args.empty() ? "" : std::string(c.args[0].begin(), c.args[0].end()));
}

/*
 * Groups a flat argument list in one pass: the last collected item is the open switch, and plain
 * arguments are appended to it. "--a", "1", "2", "--b=3" give "a" with two values and "b=3" with
 * none.
 */
#include "AppUtils/Base/SwitchParser.h"

namespace AppUtils
{
    namespace
    {
        bool IsSwitch(const std::wstring& arg)
        {
            return arg.size() >= 2 && arg[0] == L'-' && arg[1] == L'-';
        }

        // Starts from a fresh result, which drops the switches collected so far.
        SwitchParserResult Error(const wchar_t* text)
        {
            SwitchParserResult res;
            res.m_error = text;
            return res;
        }
    }

    SwitchParserResult ParseSwitches(const std::vector<std::wstring>& args)
    {
        SwitchParserResult res;
        for (const std::wstring& arg : args)
        {
            if (!IsSwitch(arg))
            {
                if (res.m_switches.empty())
                    return Error(L"First arg is not switch");
                res.m_switches.back().m_values.push_back(arg);
                continue;
            }
            const std::wstring name = arg.substr(2);
            if (name.empty())
                return Error(L"Empty switch");
            res.m_switches.push_back(CmdItem{name, {}});
        }
        return res;
    }
}

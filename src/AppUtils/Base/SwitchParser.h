#pragma once
// Command-line switches: "--name" followed by its values, up to the next switch. Pure; any thread.
//
// A switch is an argument of two or more characters starting with "--"; everything else is a
// value of the switch before it. The first argument must be a switch ("First arg is not switch")
// and "--" alone is refused ("Empty switch"); on an error no switch is returned. Names are
// case-sensitive, may repeat (each occurrence its own item) and keep any "=".

#include <string>
#include <vector>

namespace AppUtils
{
    struct CmdItem
    {
        std::wstring m_name;                 // without the leading "--"; never empty
        std::vector<std::wstring> m_values;  // in order; may be empty
    };

    struct SwitchParserResult
    {
        std::wstring m_error;               // empty when the whole list was read
        std::vector<CmdItem> m_switches;    // empty whenever m_error is set
    };

    SwitchParserResult ParseSwitches(const std::vector<std::wstring>& args);
}

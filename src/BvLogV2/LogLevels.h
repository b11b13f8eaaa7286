#pragma once
// Levels, masks and their texts. The named levels: 0 "Off", 1 "Important", 2 "Error",
// 3 "LogError", 4 "LogTraceOnce", 5 "Warning", 6 "LogInfo", 7 "Info", 8 "LogTrace", 16 "User";
// other levels are written as their decimal number. Legacy level numbers (an older option
// syntax): 0 Off, 1 Error, 2 Warning, 3 Info, 4 User. Stateless; any thread.

#include <string>

#include "BvLogV2/BvLogTypesV2.h"

namespace BvLogV2
{
    // 0 for n < 1; else bits 0..n-1 (all 32 for n >= 32).
    LogLevelMask LevelToMask(LogLevel n);

    // The level's name, else its decimal number.
    std::string LogLevelToString(LogLevel n);

    // "Off"; "<name of the top level>]" when the mask enables exactly the levels 1..n ("Info]",
    // "9]"); otherwise "0x%08x (<names of the set bits, highest first, joined by '/'>)".
    std::string LevelMaskToString(LogLevelMask mask);

    // The level of a legacy number; an unknown number raises ESS::Exception
    // "Can't map legacy level <n>".
    LogLevel LegacyLevelToNewLevel(LogLevel legacy);
}

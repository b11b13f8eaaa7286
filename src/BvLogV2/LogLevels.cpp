/*
 * Converts between level numbers, bit masks, names and legacy numbers, with one table as the
 * source for names and legacy values. Level n occupies bit n-1 of a mask, so level 0 has no bit
 * and stands for an empty mask.
 */
#include "BvLogV2/LogLevels.h"

#include <boost/optional.hpp>
#include <fmt/format.h>

#include "ESS/ErrorsSubsystem.h"
#include "Utils/IntToString.h"

namespace BvLogV2
{
    namespace
    {
        struct LevelName
        {
            LogLevel level;
            const char* name;
            int legacy;  // -1: none
        };

        // Lookups take the first entry that matches.
        const LevelName c_levelMap[] = {
            {0, "Off", 0},          {1, "Important", -1}, {2, "Error", 1},    {3, "LogError", -1},
            {4, "LogTraceOnce", -1}, {5, "Warning", 2},   {6, "LogInfo", -1}, {7, "Info", 3},
            {8, "LogTrace", -1},    {16, "User", 4},
        };

        const char* FindName(LogLevel level)
        {
            for (const LevelName& e : c_levelMap)
                if (e.level == level)
                    return e.name;
            return nullptr;
        }
    }

    LogLevelMask LevelToMask(LogLevel n)
    {
        if (n < 1)
            return 0;
        // Shifting a 32-bit value by 32 is undefined, so the full mask is returned separately.
        // Below that, n = 7 gives (1 << 7) - 1 = 0x7F.
        if (n >= 32)
            return 0xFFFFFFFFu;
        return (LogLevelMask(1) << n) - 1;
    }

    std::string LogLevelToString(LogLevel n)
    {
        const char* name = FindName(n);
        return name != nullptr ? std::string(name) : std::to_string(n);
    }

    std::string LevelMaskToString(LogLevelMask mask)
    {
        if (mask == 0)
            return LogLevelToString(0);

        // Mask 0 has been handled above, so a set bit exists and the search for the highest one
        // ends.
        int high = 31;
        while ((mask & (LogLevelMask(1) << high)) == 0)
            --high;
        if (mask == LevelToMask(static_cast<LogLevel>(high + 1)))
            return LogLevelToString(static_cast<LogLevel>(high + 1)) + "]";

        // The mask has gaps here: 0x50 has bits 6 and 4, levels 7 and 5, and is written as
        // "0x00000050 (Info/Warning)".
        std::string names;
        for (int bit = high; bit >= 0; --bit)
        {
            if ((mask & (LogLevelMask(1) << bit)) == 0)
                continue;
            if (!names.empty())
                names += "/";
            names += LogLevelToString(static_cast<LogLevel>(bit + 1));
        }
        return fmt::format("{} ({})", Utils::IntToHexString(mask, true, 4), names);
    }

    LogLevel LegacyLevelToNewLevel(LogLevel legacy)
    {
        // The sign test keeps an input of -1 from matching the entries without a legacy number; it
        // raises instead.
        for (const LevelName& e : c_levelMap)
            if (e.legacy >= 0 && e.legacy == legacy)
                return e.level;
        ESS::DoException<ESS::Exception>(
            ESS::ToWide(fmt::format("Can't map legacy level {}", legacy)),
            ESS::CppLocation{"src/BvLogV2/BvLogTagV2", "LegacyLevelToNewLevel", __LINE__});
    }
}

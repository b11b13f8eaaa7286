/*
 * Lays out help rows in two passes: the longest usage sets the column, then shorter ones are
 * padded, 5 characters against 9 by six spaces.
 */
#include "HelpTable.h"

#include <algorithm>

namespace HostEmu
{
    std::string FormatHelp(const std::vector<HelpRow>& rows)
    {
        std::size_t width = 0;
        for (const HelpRow& row : rows)
            width = std::max(width, row.usage.size());
        std::string text;
        for (const HelpRow& row : rows)
            text += "  " + row.usage + std::string(width - row.usage.size() + 2, ' ') + row.help + "\n";
        return text;
    }
}

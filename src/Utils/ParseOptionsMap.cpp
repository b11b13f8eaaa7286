/*
 * Parses text such as "a=1; b = x=y" into a map, here a to "1" and b to "x=y". Blank pieces are
 * skipped; a piece without '=' or a repeated key throws, so no partial map is returned.
 */
#include "Utils/ParseOptionsMap.h"

#include <vector>

#include "ESS/ErrorsSubsystem.h"
#include "Utils/StringHelpers.h"

namespace Utils
{
    template<class TCont>
    TCont ParseOptionsMapCont(const std::string& text)
    {
        std::vector<std::string> pieces;
        Split(pieces, text, std::string(";"), false);

        TCont res;
        for (const std::string& piece : pieces)
        {
            const std::string item = TrimStr(piece);
            if (item.empty())
                continue;
            const std::string::size_type eq = item.find('=');
            if (eq == std::string::npos)
                ESS_THROW(ESS::Exception, "Can't find '=' in " + item);
            const std::string key = TrimStr(item.substr(0, eq));
            // Compared after trimming, so "a=1; a =2" is a duplicate.
            if (res.find(key) != res.end())
                ESS_THROW(ESS::Exception, "Duplicate key '" + key + "'");
            res.emplace(key, TrimStr(item.substr(eq + 1)));
        }
        return res;
    }

    // The template is defined in this source file, so another container type needs its own
    // instantiation here.
    template OptionsMap ParseOptionsMapCont<OptionsMap>(const std::string& text);
}

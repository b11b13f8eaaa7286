/*
 * Gives a mode's name as wide text and refuses NonActive, which has none.
 */
#include "QuorelAppSetup/VdiState.h"

#include "Utils/StringUtils.h"

namespace QuorelAppSetup
{
    std::wstring VdiPaths::GetVdiRelativePathByType(const VdiMode& t)
    {
        ESS_ASSERT(t != VdiMode::NonActive);
        return Utils::LocaleStringToUnicode(t.ToString());
    }
}

/*
 * Turns a bridge type into its folder name; callers must handle None beforehand.
 */
#include "QuorelAppSetup/BridgeTypes.h"

#include "Utils/StringUtils.h"

namespace QuorelAppSetup
{
    std::wstring BridgePaths::GetBridgeRelativePathByType(const BridgeType& t)
    {
        ESS_ASSERT(t != BridgeType::None);
        return Utils::LocaleStringToUnicode(t.ToString());
    }
}

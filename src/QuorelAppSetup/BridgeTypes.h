#pragma once
// The bridge types of the Bridge mode and the data sub-folder each one uses.

#include <string>

#include "BvMeta/SmartEnum.h"

namespace QuorelAppSetup
{
    BV_SMART_ENUM_SEQ(BridgeType, None, HbRestarter, Mapi32, Mapi64, PlantronicsHeadset, JabraHeadset);

    namespace BridgePaths
    {
        // The type's name ("Mapi32"); None is fatal ("t != BridgeType::None").
        std::wstring GetBridgeRelativePathByType(const BridgeType& t);
    }
}

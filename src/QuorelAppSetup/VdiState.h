#pragma once
// The VDI modes: the virtual-desktop client the module runs in. A mode's name is the VDI data
// sub-folder and the first argument the media module gets.

#include <string>

#include "BvMeta/SmartEnum.h"

namespace QuorelAppSetup
{
    BV_SMART_ENUM_SEQ(VdiMode, NonActive, Citrix, VMware);

    namespace VdiPaths
    {
        // The mode's name ("VMware"); NonActive is fatal ("t != VdiMode::NonActive").
        std::wstring GetVdiRelativePathByType(const VdiMode& t);
    }
}

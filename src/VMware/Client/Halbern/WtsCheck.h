#pragma once
// The check of the entry-point table a host hands to an exported entry. It only reads the table:
// the declared size, the marker word after a longer table, the four function pointers.

#include <string>

#include "VMware/Shared/ChannelEntryPoints.h"

namespace libVMware
{
    struct WtsCheckRes
    {
        bool ok = false;
        std::string error;  // empty when ok
        std::string note;   // the marker remark of a longer table, else empty

        // "ok" or "failed '<error>'", the note right after it.
        std::string ToString() const;
    };

    WtsCheckRes IsValid(const CHANNEL_ENTRY_POINTS* table);
    WtsCheckRes IsValid(const CHANNEL_ENTRY_POINTS_EX* table);
}

#pragma once
// The plug-in's copy of the entry-point table the host handed to an exported entry: the plain
// table, or the extended table together with the init handle passed beside it. Copied once by
// the entry; the host's own table is never read afterwards. A value type.

#include <variant>

#include "VMware/Shared/ChannelEntryPoints.h"

namespace VdiCommon
{
    // The first 40 bytes of the plain table.
    struct WtsChannelEntry
    {
        CHANNEL_ENTRY_POINTS m_table;
    };

    // The first 40 bytes of the extended table and the host's init handle.
    struct WtsChannelEntryEx
    {
        CHANNEL_ENTRY_POINTS_EX m_table;
        void* m_initHandle;
    };

    // Index 0: plain, index 1: extended.
    using WtsEntry = std::variant<WtsChannelEntry, WtsChannelEntryEx>;
}

#pragma once
// Saving a pasteboard's items and putting them back: each item is copied type by type; types an
// item only promises are not kept.

#include <vector>

#include "Platform/MacImpl/Pasteboard.h"

namespace MacSpec
{
    struct SaveAndRestore
    {
        static std::vector<MacStandIn::NSPasteboardItem> save(const MacStandIn::NSPasteboard& pboard);
        // clearContents, then writeObjects of the saved items.
        static void restore(MacStandIn::NSPasteboard& pboard, const std::vector<MacStandIn::NSPasteboardItem>& items);
    };
}

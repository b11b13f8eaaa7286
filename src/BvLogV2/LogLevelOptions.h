#pragma once
// The level option of the log (m_logNodes): items "<node>=<mode>" separated by ";", blanks around
// items, nodes and modes ignored, a node named once. A mode is "0x" and 1..8 hexadecimal digits
// (the mask), "<n>]" for levels 1..n (n in 0..32), or a legacy level 0..4 (numbers of at most four
// digits). A node with "*" matches any run of characters, dots included, over the whole path; the
// match takes time linear in the path and never fails.
//
// Lookup of a node path: its exact entry, else the first matching wildcard entry in the nodes'
// byte order, else none (the node then inherits its parent's mask).
// Parsing is all or nothing: bad input raises ESS::Exception ("Unable to parse mode '<mode>' for
// node '<node>'", "Can't map legacy level <n>", the item splitter's texts) or BadLexicalCast.
// The result is self-contained and read-only; its lookup may be called from any thread.

#include <string>

#include <boost/function.hpp>
#include <boost/optional.hpp>

#include "BvLogV2/BvLogTypesV2.h"

namespace BvLogV2
{
    class Path;

    using LevelMaskFn = boost::function<boost::optional<unsigned int> (const Path&)>;

    struct LevelParseResult
    {
        LevelMaskFn m_fn;
        std::string m_description;  // "<node> = <mask text>" per item in node order, joined by "\n"
    };

    LevelParseResult ParseLogLevelOptions(const std::string& options);
}

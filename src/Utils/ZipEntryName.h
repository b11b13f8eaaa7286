#pragma once
// The rule for names inside zip archives that this system reads and writes: a name must stay
// under the archive's root. Stateless.

#include <string>

namespace Utils
{
    // False for a name that is absolute ("/x", "\x", "C:x") or holds a ".." step between
    // separators of either kind ("../x", "a/..\x", "..").
    bool ZipEntryNameStaysInside(const std::wstring& name);
}

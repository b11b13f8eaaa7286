#pragma once
// The record that describes one drive and its text form for diagnostics. Nothing fills one on
// this platform (the drive query answers an empty list); a plain value.

#include <cstdint>
#include <string>

namespace Platform
{
    struct DriveInfo
    {
        // One bit a kind; any other value (0, combinations) reads "Unknown".
        enum Type
        {
            Removable = 1,
            Fixed = 2,
            Remote = 4,
            CDRom = 8,
            RAM = 16,
        };

        static std::wstring TypeToString(Type type);

        // "Drive <name> <kind>, total space: <t>, free space: <f>, available: <a>" (sizes with
        // binary unit prefixes).
        std::wstring ToString() const;

        std::wstring m_name;
        Type m_type = Type(0);
        std::int64_t m_totalSpace = 0;
        std::int64_t m_freeSpace = 0;
        std::int64_t m_availableSpace = 0;
    };
}

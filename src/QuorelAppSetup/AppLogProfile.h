#pragma once
// QuorelAppSetup::AppLogProfile: how many log files may remain, their total size, and the free
// disk space below which file logging stops. The log set-up reads it (through the set-up's
// GetLogProfile, or by WithOptions over the configuration's three options). A plain value; light
// on purpose, so the log set-up may include it.

#include <cstdint>
#include <string>

namespace Platform { class OsVersion; }

namespace QuorelAppSetup
{
    struct AppLogProfile
    {
        std::uint32_t MaxLogsFiles = 0;
        std::uint32_t MaxLogsSizeMb = 0;         // MiB
        std::uint32_t MinDiskSpaceToLogMb = 0;   // MiB; file logging stops at or below it; 0: no check

        // Each option of 1 or more replaces its field (m_maxLogsFiles, m_maxLogsSizeMb,
        // m_minDiskSpaceToLogMb); 0 or below keeps the field.
        AppLogProfile WithOptions(int maxLogsFiles, int maxLogsSizeMb, int minDiskSpaceToLogMb) const;

        // "MaxLogsFiles = 20\nMaxLogsSizeMb = 750\nMinDiskSpaceToLogMb = 0"
        std::wstring ToString() const;

        bool operator==(const AppLogProfile& other) const;
    };

    // The built-in profile: 20 files, 750 MiB, no disk check; on a Dell thin client 20, 60, 512.
    AppLogProfile GetLogProfileImpl();
    AppLogProfile GetLogProfileImpl(const Platform::OsVersion& os);
}

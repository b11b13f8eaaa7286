/*
 * Supplies the built-in log limits for the operating system and lays the configured numbers over a
 * copy of them, leaving the base value unchanged.
 */
#include "QuorelAppSetup/AppLogProfile.h"

#include "Platform/OsVersion.h"

namespace QuorelAppSetup
{
    namespace
    {
        // The comparison comes before the cast, so a negative option cannot wrap to a huge
        // unsigned limit: -1 leaves 750 as it is, 100 replaces it.
        void Replace(std::uint32_t& field, int option)
        {
            if (option >= 1)
                field = static_cast<std::uint32_t>(option);
        }
    }

    AppLogProfile AppLogProfile::WithOptions(int maxLogsFiles, int maxLogsSizeMb, int minDiskSpaceToLogMb) const
    {
        AppLogProfile profile = *this;
        Replace(profile.MaxLogsFiles, maxLogsFiles);
        Replace(profile.MaxLogsSizeMb, maxLogsSizeMb);
        // An option of 0 cannot switch the disk check off: over the thin-client profile, 0 keeps
        // 512.
        Replace(profile.MinDiskSpaceToLogMb, minDiskSpaceToLogMb);
        return profile;
    }

    std::wstring AppLogProfile::ToString() const
    {
        return L"MaxLogsFiles = " + std::to_wstring(MaxLogsFiles) + L"\nMaxLogsSizeMb = " +
               std::to_wstring(MaxLogsSizeMb) + L"\nMinDiskSpaceToLogMb = " + std::to_wstring(MinDiskSpaceToLogMb);
    }

    bool AppLogProfile::operator==(const AppLogProfile& other) const
    {
        return MaxLogsFiles == other.MaxLogsFiles && MaxLogsSizeMb == other.MaxLogsSizeMb &&
               MinDiskSpaceToLogMb == other.MinDiskSpaceToLogMb;
    }

    AppLogProfile GetLogProfileImpl(const Platform::OsVersion& os)
    {
        return os.IsOSDellThin() ? AppLogProfile{20, 60, 512} : AppLogProfile{20, 750, 0};
    }

    AppLogProfile GetLogProfileImpl()
    {
        return GetLogProfileImpl(Platform::OsVersion());
    }
}

#include "Utils/UtcOffset.h"

#include <ctime>

#include <fmt/format.h>

#include "Platform/PlatformTime.h"

namespace Utils
{
    namespace PosixDateTime
    {
        boost::posix_time::time_duration GetUtcOffset()
        {
            // One reading seen both ways (two readings could straddle a second); both broken-down
            // times are then counted as UTC, so their difference is the offset.
            const std::time_t now = std::time(nullptr);
            std::tm local{};
            std::tm utc{};
            ::localtime_r(&now, &local);
            ::gmtime_r(&now, &utc);
            const std::time_t asLocal = Platform::TmToUtc(&local);
            const std::time_t asUtc = Platform::TmToUtc(&utc);
            return boost::posix_time::seconds(static_cast<long>(asLocal - asUtc));
        }

        std::string GetUtcOffsetString()
        {
            return UtcOffsetToString(GetUtcOffset());
        }

        std::string UtcOffsetToString(const boost::posix_time::time_duration& offset)
        {
            const long long seconds = offset.total_seconds();
            const long long magnitude = seconds < 0 ? -seconds : seconds;
            return fmt::format("{}{:02}:{:02}", seconds < 0 ? '-' : '+', magnitude / 3600, (magnitude / 60) % 60);
        }
    }
}

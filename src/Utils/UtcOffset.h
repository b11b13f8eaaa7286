#pragma once
// The offset of local time from universal time, from one reading of the system clock (to the
// second). Stateless; any thread.

#include <string>

#include <boost/date_time/posix_time/posix_time_duration.hpp>

namespace Utils
{
    namespace PosixDateTime
    {
        // Local minus universal time: positive east of UTC.
        boost::posix_time::time_duration GetUtcOffset();
        // GetUtcOffset() as "+HH:MM" / "-HH:MM" (the sign always; "+00:00" for UTC).
        std::string GetUtcOffsetString();
        // The text form of any offset.
        std::string UtcOffsetToString(const boost::posix_time::time_duration& offset);
    }
}

#pragma once
// Which System V segment a name leads to, and whether this process may trust it. The segment API
// (QSharedMemory) finds a segment by its native key, a key file in the temporary folder from which
// the System V key is derived (ftok, project 'Q'); anyone may make a segment under that key, with
// any mode, before the transport does. The transport therefore uses a segment only when it is this
// user's own: owned and made by the effective user, with no access for group or others (a segment
// given to this user by another keeps its maker). No state; any thread.

#include <string>

class QString;

namespace QtSharedMemTransp
{
    namespace SegmentAccess
    {
        // The id of the segment under that native key; -1 when there is none (no key file, no
        // segment under its key).
        int Find(const QString& nativeKey);

        // Empty when segment 'id' is this user's own; else why not, naming its owner, maker and
        // mode: "segment of uid 1001 (made by uid 1001) with mode 0666 is not this user's own (uid
        // 1000, no access for others)". Owner and mode come from the segment's status, or, where
        // this user may not read it, from the system's list of segments (/proc/sysvipc/shm).
        std::wstring WhyNotOwn(int id);
    }
}

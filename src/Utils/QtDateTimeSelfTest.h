#pragma once
// A visual check of the date-time capture, exported for test runners and called by nothing in the
// system: 32 times, 200 ms apart, writes the current local date and time to the standard output as
// "d.M.yyyy H:mm:ss.zzz" and a line end (flushed). It checks nothing and runs about 6.4 seconds.
// The second form writes to 'out' and waits with 'sleep' (tests pass one that does not wait).

#include <functional>
#include <iosfwd>

namespace Utils
{
    void DtCaptureVisualCheck();
    void DtCaptureVisualCheck(std::ostream& out, const std::function<void (unsigned int ms)>& sleep);
}

#pragma once
// The process-wide log root. Created on the first use of Instance() or RootNode(), or by the
// delayed initialiser at priority -10, whichever comes first; never destroyed, so records can be
// written from any point of shutdown. Creation also makes the node R.UtilsDebugLog and redirects
// the fallback debug log into it: from then on each text of that log becomes an Info record of
// the node (written unchanged) instead of a line of its file.
// A creation that raises (no memory) passes the exception on and leaves nothing half-made: the next
// use tries again. An early log file that cannot be made does not raise (DefaultLogConfig.h).
// Any thread; the first use creates the root once, later ones only read a pointer.

namespace BvLogV2
{
    class Log;
    class LogRoot;

    LogRoot& Instance();
    Log& RootNode();
    // The root once it has been made; null before (or while its own set-up runs). Never makes it.
    LogRoot* MadeInstance();
}

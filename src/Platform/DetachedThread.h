#pragma once
// A thread that nobody joins, for work that may outlast its starter and even the process's exit
// (an alert that waits for the user).
//
// StartDetachedThread runs 'body' on a new OS thread named like a Platform::Thread
// ("<name>/<creator's name>"), with the host's signals left to the host; an exception escaping
// 'body' ends the process as in a Platform::Thread. 'body' may touch only what lives until the
// process ends, or what it owns. Returns 0, or the system's error number when no thread could be
// made (then 'body' never runs and is destroyed on the calling thread).

#include <functional>
#include <string>

namespace Platform
{
    int StartDetachedThread(const std::string& name, std::function<void()> body);
}

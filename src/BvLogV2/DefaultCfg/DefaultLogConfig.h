#pragma once
// The directions a new log root starts with, installed before its root node exists.

namespace BvLogV2
{
    class LogRoot;

    // Called by the LogRoot constructor through root.ChangeDirections.
    void DefaultLogConfig(LogRoot& root);
}

#pragma once
// Ends the process at once with a one-line reason on the standard error stream. Unlike a fatal
// assertion it records no stack trace, runs no exception hook and notifies no exit handle.
// Any thread; never returns.

#include <string>

#include "ESS/CppLocation.h"

namespace Utils
{
    // reason + " @ " + the location text (each byte widened as a signed char); a location without
    // a file adds nothing after " @ ".
    [[noreturn]] void AppExit(const std::wstring& reason, const CppLocation& location);

    // Writes "AppExit, reason: " + reason + line end, flushes and aborts.
    [[noreturn]] void AppExit(const std::wstring& reason);
}

#pragma once
// A scope watchdog armed from a private configuration key: when the returned object lives longer
// than the key's value in milliseconds, the process ends with the fatal assertion
// "RaiiWatchdog, delay <ms> ms for parameter <key>". Destroy it at the end of the guarded span.

#include <memory>
#include <string>

#include "Utils/IBasicInterface.h"

namespace AppUtils
{
    // Null when the process-wide configuration has no value for the key; a value that is no int
    // raises BadLexicalCast and arms nothing.
    std::unique_ptr<Utils::IVirtualDestroy> CreateRaiiWatchdog(const std::string& key);
}

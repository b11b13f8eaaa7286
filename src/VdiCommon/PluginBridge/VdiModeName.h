#pragma once
// The name of the process's VDI mode, the media module's first argument.

#include <string>

namespace VdiCommon::PluginBridge
{
    std::string VdiModeName();
}

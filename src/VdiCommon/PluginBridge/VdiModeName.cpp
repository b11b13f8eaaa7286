/*
 * Builds the same constant string on each call, reading no state.
 */
#include "VdiCommon/PluginBridge/VdiModeName.h"

namespace VdiCommon::PluginBridge
{
    std::string VdiModeName()
    {
        return "VMware";
    }
}

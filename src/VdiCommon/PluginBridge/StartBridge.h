#pragma once
// The plug-in's media-bridge mode: the bridge (PluginBridgeEx.h) with a local TCP server on a port
// the system chooses (listening on 127.0.0.1) and the media-module launcher pointed at it, over
// the client transport of the VMware channel. Called on the thread that runs the plug-in's
// start-up, after the channel driver exists; returns once the bridge runs. Destroying the handle
// stops the bridge.

#include <memory>

#include "Utils/IBasicInterface.h"

namespace VdiCommon::PluginBridge
{
    std::unique_ptr<Utils::IVirtualDestroy> StartBridge();
}

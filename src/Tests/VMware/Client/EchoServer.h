#pragma once
// The plug-in's echo self-test mode: the raw-channel echo server (Tests/Vdi/Client) over the VMware
// channel driver's transport, on a message thread "EchoServer" of its own. Returns once the server
// exists there; destroying the handle stops the thread, which destroys the server.

#include <memory>

#include "Utils/IBasicInterface.h"

namespace Tests::VMware::Client
{
    std::unique_ptr<Utils::IVirtualDestroy> CreateEchoServer();
}

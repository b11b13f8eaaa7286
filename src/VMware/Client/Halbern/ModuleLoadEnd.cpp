// The module's last load-time initialiser. The module links its libraries whole, ahead of its own
// objects, and this object comes last of those: so its initialiser runs after every other static
// of the module is made, and the exit clean-up it registers is newer than all of them. An exit
// that begins after the load runs the clean-up (which marks the exit as begun and waits for an
// entry under way) before it destroys any static of the module.
#include "VMware/Client/ChannelDriver.h"

namespace
{
    bool RegisterAtLoadEnd()
    {
        VMware::Client::RegisterExitCleanupAtLoad();
        return true;
    }

    [[maybe_unused]] const bool g_registeredAtLoadEnd = RegisterAtLoadEnd();
}

#include "VMware/Client/Halbern/FrameworkStart.h"

namespace VMware::Client
{
    bool StartFrameworkAndClient()
    {
        // The application framework's steps go here, in the order the header lists them. Without
        // them the driver runs alone: it opens the channel on the host's connected event and
        // drops received data, since no transport exists.
        return true;
    }
}

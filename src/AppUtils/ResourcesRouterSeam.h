#pragma once
// The resources router as the application set-up's router (QuorelAppSetup::IResourcesRouter):
// the set-up's roots initialise the one router of the process, and the set-up's look-ups (the
// brand file) go through it with both kinds of root admitted.

namespace AppUtils
{
    // Installs the seam (QuorelAppSetup::SetResourcesRouter); on the starting thread, before the
    // set-up is made. Again: nothing changes.
    void InstallResourcesRouterSeam();
}

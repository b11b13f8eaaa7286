#pragma once
// The host's cap on open descriptors (RLIMIT_NOFILE), for runs where the plug-in meets EMFILE:
// CapDescriptors(extra) sets the soft limit so that exactly 'extra' more descriptors can be opened
// (the lowest limit with that many unused numbers below it; descriptors the process inherited at
// high numbers take no room); a negative 'extra' puts it that many below the lowest unused number:
// one opens only where another below the cap closed. LiftDescriptorCap() sets it
// back to the hard limit; LiftDescriptorCapIfPlaced() does so only after a CapDescriptors. Each
// returns 0 or the system's error. Any thread.

namespace HostEmu
{
    int CapDescriptors(int extra);
    int LiftDescriptorCap();
    int LiftDescriptorCapIfPlaced();
}

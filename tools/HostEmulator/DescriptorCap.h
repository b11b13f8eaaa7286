#pragma once
// The host's cap on open descriptors (RLIMIT_NOFILE), for runs where the plug-in meets EMFILE:
// CapDescriptors(extra) sets the soft limit to the descriptors this process has open now plus
// 'extra' (so, their numbers being packed, 'extra' more can be opened; a negative 'extra': none
// until that many have closed); LiftDescriptorCap() sets it
// back to the hard limit; LiftDescriptorCapIfPlaced() does so only after a CapDescriptors. Each
// returns 0 or the system's error. Any thread.

namespace HostEmu
{
    int OpenDescriptorCount();  // -1 when /proc/self/fd cannot be read
    int CapDescriptors(int extra);
    int LiftDescriptorCap();
    int LiftDescriptorCapIfPlaced();
}

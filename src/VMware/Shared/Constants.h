#pragma once
// Constants of the VMware virtual channel, shared by the client driver and its tests.

#include <cstddef>

namespace VMware::Shared::Constants
{
    // The channel's name for init and open; zero-filled into the host's 8-byte name field.
    constexpr const char* c_virtualChannelName = "BvHbVCh";
    // The largest packet in either direction; the maximum packet size reported to the owner.
    constexpr std::size_t c_defaultBufferLength = 1600;
    // The most writes that may wait for the host's completion.
    constexpr std::size_t c_llLimitSimultaneousSendItems = 1000;
    // Above this many waiting writes a warning is logged, once per process.
    constexpr std::size_t c_llThresholdSimultaneousSendItems = 32;
}

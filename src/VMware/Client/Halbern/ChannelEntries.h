#pragma once
/* The module's four exported entries, with plain names. The host calls one of them, once per
   process, on a thread of its own; each checks the table (the outcome goes to the root log as
   "Entry check: ..."), copies it and runs the plug-in's start-up, and answers 1 when the plug-in
   is up, else 0. Nothing of C++ crosses them: an exception is logged and gives 0. */

#include <stdint.h>

#include "VMware/Shared/ChannelEntryPoints.h"

#define BV_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

BV_EXPORT int32_t VirtualChannelEntry(CHANNEL_ENTRY_POINTS* pEntryPoints);
BV_EXPORT int32_t VChEntry(CHANNEL_ENTRY_POINTS* pEntryPoints);
/* The extended flavour: a null init handle gives 0 even for a good table. */
BV_EXPORT int32_t VirtualChannelEntryEx(CHANNEL_ENTRY_POINTS_EX* pEntryPointsEx, void* pInitHandle);
BV_EXPORT int32_t VChEntryEx(CHANNEL_ENTRY_POINTS_EX* pEntryPointsEx, void* pInitHandle);

#ifdef __cplusplus
}
#endif

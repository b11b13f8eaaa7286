#pragma once
// The plug-in's start-up: what an exported entry runs once the host's table has passed its check.
// It runs on the host's entry thread, once per process, and may raise (the entries catch).

#include "VdiCommon/WtsEntry.h"
#include "VMware/Client/Halbern/ChannelEntries.h"

// Starts the process's thread tracking (AppUtils::ThreadTracker), creates the channel driver
// ("InitializeDriver entered"; on failure "InitializeDriver, failed" and false), sets the exported
// g_debugModeNoConsole (AppUtils/Base/AppDebugMode.h), then starts the application framework and
// the client mode (VMware::Client::StartFrameworkAndClient). true when every step completed.
bool AppInitializing(const VdiCommon::WtsEntry& entry);

#pragma once
// The plug-in's start-up: what an exported entry runs once the host's table has passed its check.
// It runs on the host's entry thread, once per process, and may raise (the entries catch).

#include "VdiCommon/WtsEntry.h"
#include "VMware/Client/Halbern/ChannelEntries.h"

// A one-byte bool, false at load and set by the start-up: debug mode opens a console window only
// while it is false.
extern "C" BV_EXPORT bool g_debugModeNoConsole;

// Creates the channel driver ("InitializeDriver entered"; on failure "InitializeDriver, failed"
// and false), then starts the application framework and the client mode
// (VMware::Client::StartFrameworkAndClient). true when every step completed.
bool AppInitializing(const VdiCommon::WtsEntry& entry);

#pragma once
// The VDI module's crash hook: installs the process's crash reporter (CrashReporter/CrHook.h)
// once, into the versioned crash-report folder of the VDI mode the set-up runs in, unless a hook
// is already installed or the configuration turns it off (m_vdiCrashHookEnabled). Each outcome
// leaves one Info record on the root log: "InstallCrashHook: crash hook is already setup",
// "InstallCrashHook: crash hook is disabled by config" or "InstallCrashHook: installed".
//
// Needs the process-wide configuration and set-up (fatal before they exist). Runs on the starting
// thread, after the set-up and before the log set-up.

namespace VdiCommon
{
    void InstallCrashHook();
}

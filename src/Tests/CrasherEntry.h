#pragma once
// The entry mode "CrasherEntry": installs the crash hook, then makes the process fail in the way
// and on the thread its arguments name (see CrashReporterTestUtils/Crasher.h).
//
//   CrasherEntry crash_type [thread_name]
//
// 'crash_type' is a CrashType name, matched exactly; 'thread_name' is a selector of
// Crasher::Crash, "iCore" naming the crasher's own message thread. The arguments are read before
// anything is set up: no arguments or more than two print a line naming the mode and what is
// wrong (Utils/EntryArgs.h), then the help, and give -1; a word that is no crash type or names no
// thread prints a line naming that argument and gives -1. Then nothing is set up, no hook is
// installed and nothing crashes. Crash reports go to the main application's versioned report
// folder. Runs on the entry runner's thread; sets the framework up as the VMware VDI module when
// no set-up exists yet.

namespace Utils { class ArgStringList; }

namespace CrashReporterTestUtils
{
    // Installs the crash hook into the versioned report folder of the main application; true.
    // Needs the process-wide set-up (fatal "g_pAppSetup" without it).
    bool IntallCrashReporter();

    int CrasherEntry(const Utils::ArgStringList& args);
}

#pragma once
// The entry mode "VMwareTestElf": sets the framework up as the VMware VDI module, then starts a
// test executable from the thread "VMwareTestElfThread" and logs how the start went.
//
//   VMwareTestElf [detached [path [arguments...]]]
//
// 'detached' is a boolean word (default true; another word is refused before anything is set up:
// a line naming it, Utils/EntryArgs.h, and -1); 'path' defaults to the launcher in the data location
// ("RaVurAreRaruve/VMware/JsLauncher/launcher"; an empty one is refused the same way). Detached,
// the process lives on by itself;
// attached, the thread waits up to 30 s for its end, logging each piece of its output ("RES: ",
// "ERR: ") and its end ("StartTestProc, code: <exit code>, <exit status>, <last error>"). Both
// log "StartTestProc: <started>, <process id>". The entry returns once the thread has ended: 0
// when the process started (and, attached, ended with exit code 0), else 1 after one line on the
// standard output: "VMwareTestElf: could not start <path>[: <reason>]", "... <path> ended with
// exit code <n>", "... <path> crashed (signal <n>)" or "... <path> did not end within 30 s; it is
// stopped" (the process object's end stops it).

#include <boost/filesystem/path.hpp>

#include "Utils/ArgStringList.h"

namespace Tests::VMware::Client
{
    int VMwareTestElf(const Utils::ArgStringList& args);

    // The launcher's path in the data location.
    boost::filesystem::path DefaultTestElfPath();
}

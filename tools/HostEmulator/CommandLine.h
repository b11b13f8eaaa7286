#pragma once
// The host emulator's command line: the options are the rows of one table (name, value form, one
// line of help, what it sets), which both parses the arguments and prints the help, so the two
// cannot differ; the help adds the scenario's commands and the remote peer's from their tables.
// Used on the program's main thread before anything starts.
//
//   host_emulator --module <path> [options] [--] <command>...

#include <stdexcept>
#include <string>
#include <vector>

#include "HelpTable.h"
#include "Host.h"
#include "RemotePeer.h"

namespace HostEmu
{
    struct EmulatorSettings
    {
        std::string module;
        HostConfig host;
        RemotePeer::PeerConfig peer;
        bool withPeer = false;
        bool report = true;
        bool help = false;
        bool inheritableFd = false;  // hold a pipe that is not marked close-on-exec
        int termExit = -1;           // >= 0: a SIGTERM handler that calls std::exit with it
        int exitAfterMs = -1;        // >= 0: a host thread calls std::exit(exitCode) that long after the start
        int exitCode = 0;
        std::string exitAfterLog;    // not empty: exitAfterMs count from the moment a log file holds it
        std::vector<std::string> commands;  // the scenario, in order
    };

    struct Option
    {
        const char* name;  // "--link-rate"
        const char* form;  // "<rate>"; "" for an option without a value
        const char* help;
        void (*apply)(EmulatorSettings& settings, const std::string& value);
    };
    const std::vector<Option>& Options();

    // The arguments after the program's name. Throws std::invalid_argument naming what is wrong
    // (an unknown option, a missing or bad value).
    EmulatorSettings ParseCommandLine(const std::vector<std::string>& args);

    // The usage line, the options, the host's scenario commands and the remote peer's.
    std::string HelpText();
}

#pragma once
// The plug-in's log files as the host emulator reads them: every plain *.log file of the temporary
// folder (TMPDIR, /tmp by default) and below the user's data location (XDG_DATA_HOME, where a
// module in debug mode writes its configured log), read whole at each look. Any thread.

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace HostEmu
{
    // How often the log files hold any of the texts, all together (an empty text counts never).
    std::size_t LogCount(const std::vector<std::string>& texts);

    // Looks every 10 ms until the log files hold the texts at least 'atLeast' times in all (as
    // LogCount counts them); false once 'limit' has passed.
    bool WaitForLogCount(const std::vector<std::string>& texts, std::size_t atLeast, std::chrono::milliseconds limit);
}

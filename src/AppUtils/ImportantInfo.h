#pragma once
// The start-up banner: one Important record of the log's root node that tells on which system,
// with which build, as which user, in which time zone, under which process id and with which Qt
// the process runs, and whether debug mode is on. Surrounded by "scope> " / "scope< " LogTrace
// records. Runs on the calling thread; needs the executable name recorded (Utils::ExeName).

namespace AppUtils
{
    void LogImportantInfo();
}

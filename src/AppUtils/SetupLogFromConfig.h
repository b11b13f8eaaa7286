#pragma once
// The log set-up from the configuration: replaces the early log (the log root's default
// directions: a temporary file and a memory store) once per process by the directions config.ini
// asks for, in this order: "cout" (m_logToCout), "file" (m_logToFile, a folder or a file,
// relative to the data folder) and "udp" (m_logToUdp, "host:port" with an optional ";off"). It
// applies the level string (m_logNodes, else a built-in default), hands the records kept so far
// over to the new directions (see DefaultConfigMove.h), attaches the log file to the crash
// reports as "log" and, outside debug mode, cleans old log files to the log profile and applies
// the "CleanFilesJson" rule.
//
// Outside debug mode the log file is scrambled and is not made when the log volume has at most
// the profile's minimum of free space (a relative m_logToFile only); in debug mode it is plain
// and, with m_logFileOpen, opened with its application. Either way it is a new file of this user's
// alone, in a folder fit for it (BvLogV2/Output/LogFileOutputBase.h); a log that cannot be made so
// is refused with a line in the early log, and the other directions go on. The cleaning keeps at
// most the profile's number of logs, the new one counted.
//
// Threads: SetupLogFromConfig runs on the starting thread, once (a plain flag guards it). The
// returned holder may be released on any thread; it then takes the log root's change lock.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include <boost/filesystem/path.hpp>
#include <boost/optional/optional.hpp>
#include <boost/shared_ptr.hpp>

#include <QRegExp>

#include "QuorelAppSetup/AppLogProfile.h"
#include "Utils/IBasicInterface.h"

namespace AppUtils
{
    class AppConfig;
    class AppPaths;

    // What the set-up made. Copies share the UDP holder; when its last owner goes, the "udp"
    // direction leaves the log. The other directions and the levels stay for good.
    struct LogSetupInfo : public Utils::IVirtualDestroy
    {
        std::wstring m_logFileName;  // the opened log file; empty without a file direction
        boost::shared_ptr<Utils::IVirtualDestroy> m_udpHolder;  // set with a "udp" direction
    };

    // The whole set-up with the process-wide set-up's log profile (fatal "g_pAppSetup" before the
    // set-up exists); a second call only logs "SetupLogFromConfig() multi-call" (Warning) and
    // returns an empty result. Exceptions from making the console or UDP output leave the log as
    // it was (and the call may be made again); a failing file output or cleaning is logged and
    // the set-up goes on.
    LogSetupInfo SetupLogFromConfig(const AppConfig& config, const AppPaths& paths);
    // The same with a given profile.
    LogSetupInfo SetupLogFromConfig(const AppConfig& config, const AppPaths& paths,
                                    const QuorelAppSetup::AppLogProfile& profile);

    // The path handed to the file output; empty: no file logging (low disk space).
    boost::filesystem::path GetLogPathFromConfig(const AppConfig& config, const AppPaths& paths,
                                                 const QuorelAppSetup::AppLogProfile& profile);

    // Applies m_logNodes without blanks around it; a blank option applies the short built-in
    // default (shortDefault) or the long one.
    void SetLogLevels(const AppConfig& config, bool shortDefault);

    // Replaces every direction by one plain file direction "file" and hands the early log over;
    // no levels, no cleaning, no guard. A file that cannot be made raises (nothing changes).
    void SetupLogToFile(const boost::filesystem::path& path);

    // Case-insensitive: names whose extension is 'ext' (any letter case).
    QRegExp MakeRegexpForFileExt(const QString& ext);

    // The names the log cleaning takes: extension ".log", and the names the file output makes of
    // a configured "<name>.log" ("<name>.log_pid<digits>").
    QRegExp LogFilesRegexp();

    extern const char* const c_shortDefaultLogLevels;
    extern const char* const c_longDefaultLogLevels;

    namespace detail
    {
        // m_logToUdp: the target before the first ";", and whether the rest is exactly "off"
        // (the output is then made disabled); without ";" the whole text is the target.
        std::pair<std::string, bool> ParseUdpOption(const std::string& option);

        // Replaces the free-space query of GetLogPathFromConfig (asked for the nearest existing
        // folder of the log path); an empty function restores Utils::GetDiskFreeSpaceBytes.
        void SetFreeSpaceQueryForTests(
            const std::function<boost::optional<std::uintmax_t> (const boost::filesystem::path&)>& query);
    }
}

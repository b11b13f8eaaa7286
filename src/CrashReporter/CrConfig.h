#pragma once
// The crash reporter's configuration: its command-line switches ("--cr-trace", "--cr-off",
// "--cr-no-process", "--cr-send" as exact whole arguments anywhere; "--cr-crash-count N" through
// the switch parser) and the private config.ini key "CrashReporterDebug" (a boolean word).
//
// Config is one record a process, made on first use (thread-safe) with the defaults below; its
// flags only ever go from false to true. Turning crash reporting off is left to the caller: the
// start-up result says so and the fallback debug log notes it.

#include <string>
#include <vector>

namespace AppUtils { class AppConfig; }

namespace CrashReporter
{
    struct Config
    {
        bool m_debug = false;        // "CrashReporterDebug"
        bool m_flag2 = false;
        int m_int3 = 60;
        bool m_flag4 = true;
        bool m_trace = false;        // "--cr-trace" or "CrashReporterDebug"
        std::string m_text6;
    };

    struct CrInitResult
    {
        bool m_off = false;        // "--cr-off"
        bool m_noProcess = false;  // "--cr-no-process"
        bool m_send = false;       // "--cr-send"
        int m_crashCount = 0;      // "--cr-crash-count N"; 0 when absent or not a number
    };

    // Reads the switches of the recorded command line (Utils::ExeName) and the key; notes
    // "Crash Reporter is disabled" in the fallback debug log for "--cr-off". A key value that is no
    // boolean word raises BadLexicalCast.
    CrInitResult CrInitConfig(const AppUtils::AppConfig& config);
    // Applies "CrashReporterDebug": true sets the debug and the trace flags.
    void SetupConfig(const AppUtils::AppConfig& config);
    Config& GetConfig();
    bool TraceEnabled();
    // The "--cr-crash-count" of the recorded command line.
    int GetCrashCountFromArgs();

    namespace detail
    {
        // The rule on a given argument list (the program first; an empty list is fatal). The
        // first "--cr-crash-count" counts; it must carry exactly one value, else the count is 0.
        int CrashCountFromArgs(const std::vector<std::string>& args);
    }
}

/*
 * Turns the recorded command line and one configuration key into the crash reporter's settings.
 * CrInitConfig splits the outcome: lasting flags go into the process-wide Config, while the
 * choices for this start are returned in CrInitResult. Plain switches are compared as whole
 * arguments, but the crash count carries a value and so goes through the switch parser.
 */
#include "CrashReporter/CrConfig.h"

#include <algorithm>

#include <boost/optional/optional.hpp>

#include "AppUtils/Base/AppConfig.h"
#include "AppUtils/Base/SwitchParser.h"
#include "ESS/ErrorsSubsystem.h"
#include "Utils/ArgStringList.h"
#include "Utils/DebugLogFile.h"
#include "Utils/ExeName.h"
#include "Utils/LexicalCast.h"
#include "Utils/StringUtils.h"

namespace CrashReporter
{
    namespace
    {
        const char* const c_crashCount = "--cr-crash-count";

        bool Holds(const std::vector<std::string>& args, const char* arg)
        {
            return std::find(args.begin(), args.end(), arg) != args.end();
        }

        std::vector<std::string> RecordedArgs()
        {
            const Utils::ExeName::CmdLine& line = Utils::ExeName::Instance().RawLine();
            const Utils::ArgStringList list(line.argc, line.argv);
            return std::vector<std::string>(list.begin(), list.end());
        }

        // The switch name as the comparison sees it: each character cut to 8 bits, "--" in front.
        std::string NarrowSwitch(const std::wstring& name)
        {
            // The parser's names come without the dashes, so "cr-crash-count" becomes
            // "--cr-crash-count" and can be compared with c_crashCount.
            std::string text = "--";
            for (const wchar_t c : name)
                text += static_cast<char>(c);
            return text;
        }
    }

    int detail::CrashCountFromArgs(const std::vector<std::string>& args)
    {
        // The loop below starts at begin() + 1 to skip the program name, which is undefined on an
        // empty list.
        if (args.empty())
            ESS_HALT("command line should not be empty");
        std::vector<std::wstring> rest;
        for (auto it = args.begin() + 1; it != args.end(); ++it)
            rest.push_back(Utils::LocaleStringToUnicode(*it));

        const AppUtils::SwitchParserResult parsed = AppUtils::ParseSwitches(rest);
        for (const AppUtils::CmdItem& item : parsed.m_switches)
        {
            if (NarrowSwitch(item.m_name) != c_crashCount)
                continue;
            // Returns instead of continuing, so a later, well-formed repeat of the switch is not
            // consulted.
            if (item.m_values.size() != 1)
                return 0;
            // The fallback makes text that is no number count as 0: "3" gives 3, "abc" gives 0.
            return LexicalCast<int>(item.m_values.front(), boost::optional<int>(0));
        }
        return 0;
    }

    Config& GetConfig()
    {
        // Held by pointer so that no destructor runs at exit and code running late in the shutdown
        // can still read the flags.
        static Config* const g_config = new Config;  // never destroyed
        return *g_config;
    }

    bool TraceEnabled()
    {
        return GetConfig().m_trace;
    }

    int GetCrashCountFromArgs()
    {
        return detail::CrashCountFromArgs(RecordedArgs());
    }

    void SetupConfig(const AppUtils::AppConfig& config)
    {
        Config& cfg = GetConfig();
        const boost::optional<std::string> debug = config.GetRawValue("CrashReporterDebug");
        // Unlike the crash count, this cast has no fallback, so a malformed value raises. A
        // missing or false key changes nothing, which leaves a trace flag set by "--cr-trace" in
        // place.
        if (debug && LexicalCast<bool>(*debug))
        {
            cfg.m_debug = true;
            cfg.m_trace = true;
        }
    }

    CrInitResult CrInitConfig(const AppUtils::AppConfig& config)
    {
        const std::vector<std::string> args = RecordedArgs();
        if (Holds(args, "--cr-trace"))
            GetConfig().m_trace = true;

        CrInitResult res;
        res.m_off = Holds(args, "--cr-off");
        res.m_noProcess = Holds(args, "--cr-no-process");
        res.m_send = Holds(args, "--cr-send");
        res.m_crashCount = detail::CrashCountFromArgs(args);
        // Comes before SetupConfig, which can raise on a bad key, so the note is written even
        // then.
        if (res.m_off)
            Utils::DebugLogFile::Write(std::string("Crash Reporter is disabled"), false);

        SetupConfig(config);
        return res;
    }
}

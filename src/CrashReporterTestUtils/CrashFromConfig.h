#pragma once
// Crash on request: the option DoCrashJSON ({"time_ms": <delay>, "crash_type": "<CrashType name>",
// "thread_name": "<selector>"}) makes the process crash that many milliseconds after this object
// was made, in that way and on that thread (Crasher.h; a fresh crasher, so "", "+u", "+p" and "+r"
// are the selectors that work). An empty option, or one without "time_ms" or "crash_type", or
// with an unknown kind, arms nothing and logs nothing; text that is not JSON, a "time_ms" that is
// not an integer or lies outside 1 .. 1296000000, and a "thread_name" that is not ASCII arm
// nothing and are logged as errors. An armed request logs the warning "DoCrashJSON setup. Going
// to crash in time" on the root log.
//
// Lives on a message thread (its timer binds to it); destroying it cancels a pending crash.

#include <memory>
#include <string>

#include <boost/optional.hpp>

#include "CrashReporterTestUtils/CrashType.h"
#include "ESS/ErrorsSubsystem.h"

namespace AppUtils { class AppConfig; }
namespace iCore { class MsgTimerEx; }

namespace CrashReporterTestUtils
{
    ESS_TYPEDEF(RefusedCrashRequest);

    struct CrashRequest
    {
        int m_delayMs = 0;
        CrashType m_kind;
        std::string m_selector;
    };

    // The request in a DoCrashJSON text: none for a text that arms nothing silently (empty, no
    // "time_ms" or "crash_type", an unknown kind); RefusedCrashRequest (or the JSON node's
    // conversion error) for one refused with an error. Stateless.
    boost::optional<CrashRequest> ParseCrashRequest(const std::wstring& text);

    class CrashFromConfig
    {
    public:
        static constexpr long long c_maxDelayMs = 1296000000;

        // Reads the process-wide configuration.
        CrashFromConfig();
        explicit CrashFromConfig(const AppUtils::AppConfig& config);
        ~CrashFromConfig();
        CrashFromConfig(const CrashFromConfig&) = delete;
        CrashFromConfig& operator=(const CrashFromConfig&) = delete;

        bool Armed() const;

    private:
        void DoCrash(const std::string& selector, CrashType kind, int delayMs);

        std::unique_ptr<iCore::MsgTimerEx> m_timer;
        const AppUtils::AppConfig& m_config;
    };
}

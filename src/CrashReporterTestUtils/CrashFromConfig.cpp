/*
 * Arms a deliberate crash from a JSON setting of the configuration. The constructor makes a timer
 * on the current message thread, parses the setting and, when it holds a request, starts the
 * timer; its callback then runs a Crasher. A missing or incomplete request leaves the timer
 * unstarted without a log line, while an ESS::Exception from parsing is logged as an error and
 * goes no further.
 */
#include "CrashReporterTestUtils/CrashFromConfig.h"

#include "AppUtils/Base/AppConfig.h"
#include "AppUtils/Base/AppConfigInstance.h"
#include "BvLogV2/Log.h"
#include "BvLogV2/LogInstance.h"
#include "CrashReporterTestUtils/Crasher.h"
#include "ESS/ErrorsSubsystem.h"
#include "Utils/JsonNode.h"
#include "Utils/StringUtils.h"
#include "iCore/CurrentMsgThread.h"
#include "iCore/MsgTimerEx.h"

namespace CrashReporterTestUtils
{
    namespace
    {
        BvLogV2::Log& Root() { return BvLogV2::RootNode(); }
    }

    // Returns none for an empty text, a missing time_ms or crash_type, or a crash type FromString
    // does not accept. Throws for invalid JSON, a delay out of range or a non-ASCII thread name.
    // The delay is checked before the type, so a delay of 0 throws even with an unknown type.
    boost::optional<CrashRequest> ParseCrashRequest(const std::wstring& text)
    {
        if (text.empty())
            return boost::none;
        if (!Utils::JsonNode::IsValidJson(text))
            ESS_THROW(RefusedCrashRequest, L"not JSON: " + text);
        const Utils::JsonNode root(text);
        const auto time = root.FindNode(L"time_ms");
        const auto type = root.FindNode(L"crash_type");
        if (!time || !type)
            return boost::none;
        const long long delay = time->AsInt();  // not an integer: the node's conversion error
        if (delay < 1 || delay > CrashFromConfig::c_maxDelayMs)
            ESS_THROW(RefusedCrashRequest, "time_ms " + std::to_string(delay) + " is outside 1.." +
                                               std::to_string(CrashFromConfig::c_maxDelayMs));
        CrashRequest request;
        if (!request.m_kind.FromString(Utils::UnicodeToLocaleString(type->AsString()), false))
            return boost::none;
        // Optional: without it the selector stays empty.
        if (const auto name = root.FindNode(L"thread_name"))
        {
            for (const wchar_t c : name->AsString())
            {
                if (c < 0 || c > 0x7F)
                    ESS_THROW(RefusedCrashRequest, L"thread_name is not ASCII: " + name->AsString());
                request.m_selector.push_back(static_cast<char>(c));
            }
        }
        // The range check above ran on the wider type, so this cast only sees 1 to c_maxDelayMs.
        request.m_delayMs = static_cast<int>(delay);
        return request;
    }

    CrashFromConfig::CrashFromConfig() : CrashFromConfig(AppUtils::AppConfigInstance()) {}

    // The timer is made even when no request follows, so Armed can ask it without a null check.
    CrashFromConfig::CrashFromConfig(const AppUtils::AppConfig& config)
        : m_timer(std::make_unique<iCore::MsgTimerEx>(iCore::CurrentMsgThread())), m_config(config)
    {
        boost::optional<CrashRequest> request;
        try
        {
            request = ParseCrashRequest(m_config.m_doCrashJSON.Value());
        }
        catch (const ESS::Exception& e)
        {
            Root().Add(*BvLogV2::g_error, L"DoCrashJSON is ignored: {}", e.getTextMessage());
            return;
        }
        if (!request)
            return;
        DoCrash(request->m_selector, request->m_kind, request->m_delayMs);
        Root().Add(*BvLogV2::g_warning, "DoCrashJSON setup. Going to crash in time");
    }

    CrashFromConfig::~CrashFromConfig() = default;

    bool CrashFromConfig::Armed() const { return m_timer->IsActive(); }

    void CrashFromConfig::DoCrash(const std::string& selector, CrashType kind, int delayMs)
    {
        // Captured by copy: the selector belongs to the constructor's local request, which is gone
        // by the time the timer fires.
        m_timer->Start(
            [selector, kind]() {
                Crasher crasher;
                crasher.Crash(selector, kind);
            },
            delayMs, false);
    }
}

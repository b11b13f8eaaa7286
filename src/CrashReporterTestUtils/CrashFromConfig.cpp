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
        ESS_TYPEDEF(RefusedRequest);

        BvLogV2::Log& Root() { return BvLogV2::RootNode(); }
    }

    CrashFromConfig::CrashFromConfig() : CrashFromConfig(AppUtils::AppConfigInstance()) {}

    CrashFromConfig::CrashFromConfig(const AppUtils::AppConfig& config)
        : m_timer(std::make_unique<iCore::MsgTimerEx>(iCore::CurrentMsgThread())), m_config(config)
    {
        const std::wstring request = m_config.m_doCrashJSON.Value();
        if (request.empty())
            return;
        try
        {
            Setup(request);
        }
        catch (const ESS::Exception& e)
        {
            m_timer->Stop();
            Root().Add(*BvLogV2::g_error, L"DoCrashJSON is ignored: {}", e.getTextMessage());
        }
    }

    CrashFromConfig::~CrashFromConfig() = default;

    bool CrashFromConfig::Armed() const { return m_timer->IsActive(); }

    void CrashFromConfig::Setup(const std::wstring& request)
    {
        if (!Utils::JsonNode::IsValidJson(request))
            ESS_THROW(RefusedRequest, L"not JSON: " + request);
        const Utils::JsonNode root(request);
        if (CheckCrash(root))
            Root().Add(*BvLogV2::g_warning, "DoCrashJSON setup. Going to crash in time");
    }

    bool CrashFromConfig::CheckCrash(const Utils::JsonNode& root)
    {
        const auto time = root.FindNode(L"time_ms");
        const auto type = root.FindNode(L"crash_type");
        if (!time || !type)
            return false;
        const long long delay = time->AsInt();  // not an integer: the node's conversion error
        if (delay < 1 || delay > c_maxDelayMs)
            ESS_THROW(RefusedRequest, "time_ms " + std::to_string(delay) + " is outside 1.." +
                                          std::to_string(c_maxDelayMs));
        CrashType kind;
        if (!kind.FromString(Utils::UnicodeToLocaleString(type->AsString()), false))
            return false;
        std::string selector;
        if (const auto name = root.FindNode(L"thread_name"))
        {
            for (const wchar_t c : name->AsString())
            {
                if (c < 0 || c > 0x7F)
                    ESS_THROW(RefusedRequest, L"thread_name is not ASCII: " + name->AsString());
                selector.push_back(static_cast<char>(c));
            }
        }
        DoCrash(selector, kind, static_cast<int>(delay));
        return true;
    }

    void CrashFromConfig::DoCrash(const std::string& selector, CrashType kind, int delayMs)
    {
        m_timer->Start(
            [selector, kind]() {
                Crasher crasher;
                crasher.Crash(selector, kind);
            },
            delayMs, false);
    }
}

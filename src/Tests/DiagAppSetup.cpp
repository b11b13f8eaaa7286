#include "Tests/DiagAppSetup.h"

#include "AppUtils/Base/AppConfig.h"
#include "AppUtils/Base/AppConfigInstance.h"
#include "BvLogV2/BvLogTagV2.h"
#include "BvLogV2/Log.h"
#include "BvLogV2/LogInstance.h"
#include "Utils/ExeName.h"
#include "Utils/LexicalCast.h"

namespace Tests
{
    namespace
    {
        const int c_maxDelayMs = 1296000000;  // the longest timer interval
    }

    void SetupAsVdiModule(AppUtils::QuorelAppMode)
    {
        if (AppUtils::AppConfigInstanceInitialized())
            return;
        AppUtils::AppConfigParams params;
        params.m_configFile = L"config.ini";
        params.m_defaultFolder = Utils::ExeName::Instance().GetExeName().parent_path();
        AppUtils::AppConfigInstanceSet(params);
    }

    int DelaySetting(const std::string& key, int defaultMs)
    {
        const boost::optional<std::string> text = AppUtils::AppConfigInstance().GetRawValue(key);
        if (!text)
            return defaultMs;
        const int value = LexicalCast<int>(*text, boost::optional<int>(0));
        if (value >= 1 && value <= c_maxDelayMs)
            return value;
        BvLogV2::RootNode().Add(*BvLogV2::g_warning, "Bad delay {}='{}', {} ms used", key, *text, defaultMs);
        return defaultMs;
    }
}

/*
 * Prepares the framework for the diagnostic entry modes and reads their delays from the
 * configuration. SetupAsVdiModule comes first, since the log set-up takes its paths from the
 * instance made there.
 */
#include "Tests/DiagAppSetup.h"

#include "AppUtils/Base/AppConfig.h"
#include "AppUtils/Base/AppConfigInstance.h"
#include "AppUtils/SetupLogFromConfig.h"
#include "BvLogV2/BvLogTagV2.h"
#include "BvLogV2/Log.h"
#include "BvLogV2/LogInstance.h"
#include "QuorelAppSetup/AppSetup.h"
#include "QuorelAppSetup/AppSetupInstance.h"
#include "QuorelAppSetup/AppSetupParams.h"
#include "Utils/ExeName.h"
#include "Utils/LexicalCast.h"

namespace Tests
{
    namespace
    {
        const int c_maxDelayMs = 1296000000;  // the longest timer interval
    }

    void SetupAsVdiModule(AppUtils::QuorelAppMode mode)
    {
        // The first set-up wins: a later call with another mode returns here and the earlier mode
        // stays.
        if (QuorelAppSetup::AppSetupInstanceInitialized())
            return;
        const QuorelAppSetup::AppSetupParams params(L"config.ini", L"", L"", mode, QuorelAppSetup::VdiMode::VMware,
                                                    Utils::ExeName::Instance().GetExeName().parent_path());
        QuorelAppSetup::AppSetupInstanceSet(params);
    }

    void SetupLogAsVdiModule()
    {
        AppUtils::SetupLogFromConfig(AppUtils::AppConfigInstance(), QuorelAppSetup::AppSetupInstance().Paths());
    }

    int DelaySetting(const std::string& key, int defaultMs)
    {
        const boost::optional<std::string> text = AppUtils::AppConfigInstance().GetRawValue(key);
        if (!text)
            return defaultMs;
        // Text that is no int becomes 0, which lies below the allowed range, so one test catches
        // both cases: "250" gives 250, while "abc" and "0" both log the warning and give
        // defaultMs.
        const int value = LexicalCast<int>(*text, boost::optional<int>(0));
        if (value >= 1 && value <= c_maxDelayMs)
            return value;
        BvLogV2::RootNode().Add(*BvLogV2::g_warning, "Bad delay {}='{}', {} ms used", key, *text, defaultMs);
        return defaultMs;
    }
}

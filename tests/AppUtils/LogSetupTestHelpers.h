#pragma once
// What a log set-up needs in a process of its own (a fresh-process or death-test child): a data
// home of its own, the recorded executable (with the debug-mode marker when asked), a config.ini
// and the plug-in's folders; and reading the early log's directions.

#include <memory>
#include <string>

#include <stdlib.h>

#include <boost/filesystem/operations.hpp>

#include "AppUtils/Base/AppPaths.h"
#include "AppUtils/ConfigTestHelpers.h"
#include "BvLogV2/DefaultCfg/FormatterCollector.h"
#include "BvLogV2/LogDirections.h"
#include "BvLogV2/LogInstance.h"
#include "BvLogV2/LogRoot.h"
#include "BvLogV2/Output/LogFileOutputBase.h"

namespace AppUtilsTest
{
    class LogSetupEnv
    {
    public:
        // Everything below 'base' (a folder of the test's own when empty).
        LogSetupEnv(const std::string& configText, bool debugMode, boost::filesystem::path base = {})
            : m_base(base.empty() ? m_own.Path() : base), m_config(configText)
        {
            boost::filesystem::create_directories(m_base / "data");
            boost::filesystem::create_directories(m_base / "exe");
            ::setenv("XDG_DATA_HOME", (m_base / "data").c_str(), 1);
            if (debugMode)
                WriteFile(m_base / "exe" / "debug.mode", "");
            RecordExecutable(m_base / "exe");
            m_paths =
                std::make_unique<AppUtils::AppPaths>(L"", L"", L"", AppUtils::QuorelAppMode::VdiModule, L"VMware");
            m_loaded = &m_config.Load();
        }

        const AppUtils::AppConfig& Config() { return *m_loaded; }
        const AppUtils::AppPaths& Paths() const { return *m_paths; }
        boost::filesystem::path DataPath() const { return m_paths->DataPath(); }

    private:
        UtilsTest::TempDir m_own;
        boost::filesystem::path m_base;
        ConfigFile m_config;
        const AppUtils::AppConfig* m_loaded = nullptr;
        std::unique_ptr<AppUtils::AppPaths> m_paths;
    };

    // The early log's temporary file and memory store, as the process's log root holds them.
    struct EarlyLog
    {
        boost::filesystem::path m_file;
        boost::shared_ptr<BvLogV2::FormatterCollector> m_store;

        EarlyLog()
        {
            BvLogV2::Instance().ChangeDirections([this](BvLogV2::LogDirections& d) {
                for (const auto& e : d.m_list)
                {
                    if (const auto* f = dynamic_cast<const BvLogV2::LogFileOutputBase*>(e.m_device.get()))
                        m_file = f->FileName();
                    if (auto s = boost::dynamic_pointer_cast<BvLogV2::FormatterCollector>(e.m_formatter))
                        m_store = s;
                }
            });
        }
    };
}

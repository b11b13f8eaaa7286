#pragma once
// Configurations over config.ini text of the test's own: the bytes go to a file in a fresh folder
// and the configuration is built over a registry of its own, so a test may make as many as it
// needs in one process.

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <boost/optional/optional_io.hpp>

#include "AppUtils/Base/AppCfgExternSect.h"
#include "AppUtils/Base/AppConfig.h"
#include "AppUtils/Base/AppConfigItem.h"
#include "ESS/ErrorsSubsystem.h"
#include "TestSupport/ErrorText.h"
#include "Utils/ExeName.h"
#include "Utils/StringUtils.h"
#include "Utils/UtilsTestHelpers.h"

namespace AppUtilsTest
{
    // Lines joined with "\n".
    inline std::string Text(const std::vector<std::string>& lines)
    {
        std::string text;
        for (const std::string& line : lines)
            text += line + "\n";
        return text;
    }

    inline void WriteFile(const boost::filesystem::path& path, const std::string& bytes)
    {
        std::ofstream out(path.string(), std::ios::binary | std::ios::trunc);
        out << bytes;
    }

    using TestSupport::ErrorOf;

    // Parameters that name a file that is not there: every option keeps its default.
    inline AppUtils::AppConfigParams NoFile()
    {
        AppUtils::AppConfigParams params;
        params.m_configFile = L"/nonexistent-folder/config.ini";
        return params;
    }

    // Records "<folder>/module" (made empty) and the arguments as the process's executable and
    // command line; once per process.
    inline void RecordExecutable(const boost::filesystem::path& folder, std::vector<std::string> args = {})
    {
        const boost::filesystem::path exe = folder / "module";
        WriteFile(exe, "");
        args.insert(args.begin(), exe.string());
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(&arg[0]);
        argv.push_back(nullptr);
        Utils::ExeName::Init(static_cast<int>(args.size()), argv.data(), "{", "}");
    }

    class ConfigFile
    {
    public:
        explicit ConfigFile(const std::string& bytes) { WriteFile(Path(), bytes); }

        boost::filesystem::path Path() const { return m_dir.Path() / "config.ini"; }

        AppUtils::AppConfigParams Params() const
        {
            AppUtils::AppConfigParams params;
            params.m_configFile = Utils::Utf8ToWstring(Path().string());
            return params;
        }

        const AppUtils::AppConfig& Load()
        {
            m_config.reset();
            m_config = std::make_unique<AppUtils::AppConfig>(Params(), m_registry);
            return *m_config;
        }

        // The text of what loading raises, "<none>" when it loads.
        std::string LoadError()
        {
            return ErrorOf([this]() { Load(); });
        }

        AppUtils::CfgExtensions& Registry() { return m_registry; }

    private:
        UtilsTest::TempDir m_dir;
        AppUtils::CfgExtensions m_registry;
        std::unique_ptr<AppUtils::AppConfig> m_config;  // goes before its registry
    };

    // The getter text of the item named 'name' ("<no item>" when there is none).
    inline std::string ItemText(const AppUtils::AppConfig& config, const std::string& name)
    {
        for (const AppUtils::AppConfigItem& item : config.Items())
            if (item.m_name == name)
                return item.m_getter();
        return "<no item>";
    }
}

// The process-wide set-up: made once per process with its configuration, then reachable from
// everywhere. Each case that makes it runs in a process of its own.

#include <fstream>
#include <string>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "AppUtils/Base/AppConfigInstance.h"
#include "AppUtils/Base/AppEnv.h"
#include "AppUtils/Base/AppPaths.h"
#include "AppUtils/ConfigTestHelpers.h"
#include "Brand/BrandConfig.h"
#include "Brand/BrandTestHelpers.h"
#include "QuorelAppSetup/AppSetup.h"
#include "QuorelAppSetup/AppSetupInstance.h"
#include "QuorelAppSetup/AppSetupTestHelpers.h"
#include "TestSupport/FreshProcess.h"
#include "Utils/UtilsTestHelpers.h"

namespace fs = boost::filesystem;
using AppUtils::QuorelAppMode;
using QuorelAppSetup::AppSetupInstance;
using QuorelAppSetup::AppSetupInstanceInitialized;
using QuorelAppSetup::AppSetupInstanceSet;
using QuorelAppSetup::AppSetupParams;
using QuorelAppSetup::VdiMode;
using UtilsTest::AssertText;

namespace
{
    // Drives the process-wide set-up through its global functions. The set-up and the framework's
    // configuration can each be made once per process, so a case that needs a finished set-up runs
    // its body in a fresh process, and a case that expects an abort does the creating inside
    // EXPECT_DEATH, whose child takes the globals with it. The test process itself therefore never
    // holds a set-up. Plugin() gives parameters that need no brand, while the Bridge cases first
    // write a brand file and a config.ini and register a router, all before AppSetupInstanceSet.
    AppSetupParams Plugin(const fs::path& base)
    {
        return AppSetupParams(L"", L"", L"", QuorelAppMode::VdiModule, VdiMode::VMware, base);
    }
}

TEST(AppSetupInstanceDeathTest, AccessBeforeCreationIsFatal)
{
    // Holds only as long as no other case makes the set-up in this process itself.
    EXPECT_FALSE(AppSetupInstanceInitialized());
    EXPECT_DEATH(AppSetupInstance(), AssertText("g_pAppSetup"));
}

TEST(AppSetupInstanceTest, PluginSetUpHandsItsFoldersToTheFramework)
{
    BV_EXPECT_IN_FRESH_PROCESS([](TestSupport::FreshChecks& c) {
        // The data folder is expected under this home, so it has to exist before the set-up works
        // out its paths.
        const SetupTest::DataHome home;
        const UtilsTest::TempDir base;  // holds no config.ini: every option keeps its default
        const QuorelAppSetup::AppSetup& setup = AppSetupInstanceSet(Plugin(base.Path()));
        c.Expect(AppSetupInstanceInitialized(), "initialized");
        // Compares addresses, so a copy with equal contents would fail.
        c.Expect(&AppSetupInstance() == &setup, "the instance is the one made");
        c.Expect(AppUtils::AppConfigInstanceInitialized(), "the configuration exists");
        c.Equal(setup.Paths().DataPath(), home.Root() / "ZiZoDozErevar/VMware", "data folder");
        c.Equal(AppUtils::AppEnvInstance().m_dataPath, setup.Paths().DataPath(), "the framework's data folder");
        c.Equal(setup.GetLogProfile().ToString(), std::wstring(L"MaxLogsFiles = 20\nMaxLogsSizeMb = 750\nMinDiskSpaceToLogMb = 0"),
                "log profile");
    });
}

TEST(AppSetupInstanceDeathTest, MadeOncePerProcess)
{
    const UtilsTest::TempDir base;
    const SetupTest::DataHome home;
    // Both calls sit in one statement because each EXPECT_DEATH has its own child: a set-up made
    // in one is gone in the next.
    EXPECT_DEATH(
        {
            AppSetupInstanceSet(Plugin(base.Path()));
            AppSetupInstanceSet(Plugin(base.Path()));
        },
        AssertText("!g_pAppSetup"));
    // The set-up makes the configuration itself, so one that already exists is refused even though
    // no set-up does.
    EXPECT_DEATH(
        {
            AppUtils::AppConfigInstanceSet(AppUtilsTest::NoFile());
            AppSetupInstanceSet(Plugin(base.Path()));
        },
        AssertText("!AppUtils::AppConfigInstanceInitialized()"));
    // Only the mode Zodezuzad insists on its configuration file.
    EXPECT_DEATH(AppSetupInstanceSet(AppSetupParams::Zodezuzad(L"/nonexistent-folder/custom.ini", L"", base.Path())),
                 "Failed to load custom config: /nonexistent-folder/custom\\.ini");
}

TEST(AppSetupInstanceDeathTest, FailedSetUpKeepsTheConfiguration)
{
    const UtilsTest::TempDir base;
    const SetupTest::DataHome home;
    BrandTest::BrandFiles brand;
    // Without this section loading the brand throws SectionNotFound, which stops the set-up after
    // its configuration was made.
    brand.Write(BrandTest::BrandText::Fixture().RemoveSection("Publish"));
    AppUtilsTest::WriteFile(base.Path() / "config.ini", "ResourcesPaths = " + brand.Folder().string() + "\n");
    SetupTest::TestRouter router;
    QuorelAppSetup::SetResourcesRouter(&router);
    EXPECT_DEATH(
        {
            try
            {
                AppSetupInstanceSet(AppSetupParams::Bridge(L"", L"", QuorelAppSetup::BridgeType::Mapi32, base.Path()));
            }
            catch (const Utils::IniFile::SectionNotFound&)
            {
                // EXPECT_DEATH matches standard error, so the line goes to cerr. The bool prints
                // as 0, which shows that the failed call left no set-up; the second call then dies
                // on the configuration that stayed.
                std::cerr << "refused, set-up " << AppSetupInstanceInitialized() << std::endl;
            }
            AppSetupInstanceSet(Plugin(base.Path()));
        },
        "refused, set-up 0(.|\n)*" + AssertText("!AppUtils::AppConfigInstanceInitialized()"));
    // The router is a local of this test, so the global pointer is cleared before it goes.
    QuorelAppSetup::SetResourcesRouter(nullptr);
}

// The mode Bridge end to end: config.ini in the base folder names a relative root, the router
// finds the brand file under it, and the folders follow the brand.
TEST(AppSetupInstanceTest, BridgeSetUpLoadsItsBrandFromAFileRoot)
{
    BV_EXPECT_IN_FRESH_PROCESS([](TestSupport::FreshChecks& c) {
        const SetupTest::DataHome home;
        const UtilsTest::TempDir base;
        fs::create_directory(base.Path() / "brand-root");
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the set-up reads it.
        std::ofstream(base / "brand-root/brand.ini") << BrandTest::BrandText::Fixture().Text();
        AppUtilsTest::WriteFile(base.Path() / "config.ini", "ResourcesPaths = brand-root\nMaxLogsSizeMb = 100\n");
        SetupTest::TestRouter router;
        QuorelAppSetup::SetResourcesRouter(&router);

        const QuorelAppSetup::AppSetup& setup = AppSetupInstanceSet(
            AppSetupParams::Bridge(L"", L"", QuorelAppSetup::BridgeType::HbRestarter, base.Path()));
        // The option replaces the default roots instead of adding to them.
        c.Equal(router.m_roots.size(), 1u, "roots");
        c.Equal(router.m_roots.front(), base.Path() / "brand-root", "root");
        c.Expect(setup.BrandConfigAvailable(), "brand available");
        c.Equal(setup.BrandConfig().GetCommon().m_analyticsId, std::string("UA-1"), "analytics id");
        c.Equal(setup.BrandConfig().GetBrand().m_name, std::string("North"), "current brand");
        // Company and product come from the brand, as both were passed empty; then follow the
        // mode's folder and the bridge type's.
        c.Equal(setup.Paths().DataPath(), home.Root() / "Acme Corp/AcmePhone/Bridge/HbRestarter", "data folder");
        c.Expect(fs::is_directory(setup.Paths().DataPath()), "data folder made");
        c.Equal(AppUtils::AppEnvInstance().m_dataPath, setup.Paths().DataPath(), "the framework's data folder");
        c.Equal(setup.GetDefaultPlatformServer(), std::string("https://platform.acme.example"), "platform server");
        // 100 from config.ini takes the place of the built-in 750.
        c.Equal(setup.GetLogProfile().MaxLogsSizeMb, 100u, "log size option");
        QuorelAppSetup::SetResourcesRouter(nullptr);
    });
}

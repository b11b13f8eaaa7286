// The set-up object in each mode: resource roots, the brand, the folders, the log profile and the
// getters that read the configuration before the brand.

#include <string>
#include <utility>
#include <vector>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "AppUtils/Base/AppPaths.h"
#include "AppUtils/ConfigTestHelpers.h"
#include "Brand/BrandConfig.h"
#include "Brand/BrandTestHelpers.h"
#include "Platform/OsVersion.h"
#include "QuorelAppSetup/AppSetup.h"
#include "QuorelAppSetup/AppSetupTestHelpers.h"
#include "TestSupport/ErrorText.h"
#include "Utils/LexicalCast.h"

namespace fs = boost::filesystem;
using AppUtils::QuorelAppMode;
using AppUtilsTest::ConfigFile;
using AppUtilsTest::Text;
using QuorelAppSetup::AppSetup;
using QuorelAppSetup::AppSetupParams;
using QuorelAppSetup::BridgeType;
using QuorelAppSetup::VdiMode;
using UtilsTest::AssertText;

namespace
{
    // Builds set-ups from a few lines of config.ini and reads back what they made of them. Make()
    // writes and loads the configuration and hands it to AppSetup with the fixture's router;
    // BrandRoot() supplies the option line that lets the brand modes find their file. This plug-in
    // parameter set loads no brand, so its getters can answer from options alone. Each Make()
    // destroys the set-up before it, so a reference from an earlier call must not be used after
    // the next. Root lists, sub-folders and server lists are also checked through free functions,
    // without a set-up.
    const AppSetupParams c_plugin(L"config.ini", L"", L"", QuorelAppMode::VdiModule, VdiMode::VMware, "/base");

    // The members are declared in the order they depend on each other, so they are destroyed the
    // other way round, the set-up first.
    class AppSetupTest : public ::testing::Test
    {
    protected:
        // A set-up over config.ini lines of the test's own.
        AppSetup& Make(const AppSetupParams& params, const std::vector<std::string>& configLines = {})
        {
            // The old set-up was built on the configuration that the next line replaces, so it has
            // to go first.
            m_setup.reset();
            m_config = std::make_unique<ConfigFile>(Text(configLines));
            m_loaded = &m_config->Load();
            m_setup = std::make_unique<AppSetup>(params, *m_loaded, &m_router);
            return *m_setup;
        }

        // A brand file in a root of its own; the configuration names that root.
        std::vector<std::string> BrandRoot(const BrandTest::BrandText& brand)
        {
            // The file is written here, but the set-up looks for it only once the returned line is
            // passed to Make().
            m_brandFiles.Write(brand);
            return {"ResourcesPaths = :/brand;" + m_brandFiles.Folder().string()};
        }

        SetupTest::DataHome m_home;
        // Shared by every Make() of a test, so what it records is best checked before the next
        // one.
        SetupTest::TestRouter m_router;
        BrandTest::BrandFiles m_brandFiles;
        std::unique_ptr<ConfigFile> m_config;
        // Not owned; it belongs with m_config and is renewed together with it. Kept so that a test
        // can change an option after the set-up was made.
        const AppUtils::AppConfig* m_loaded = nullptr;
        std::unique_ptr<AppSetup> m_setup;  // goes before its configuration
    };

    using AppSetupDeathTest = AppSetupTest;
}

TEST_F(AppSetupTest, PluginModeLoadsNoBrandAndUsesTheVmwareFolder)
{
    const AppSetup& setup = Make(c_plugin);
    EXPECT_FALSE(setup.BrandConfigAvailable());
    EXPECT_EQ(setup.Params().GetVdiMode(), VdiMode::VMware);
    EXPECT_EQ(setup.Paths().DataPath(), m_home.Root() / "ZiZoDozErevar/VMware");
    EXPECT_TRUE(fs::is_directory(setup.Paths().DataPath()));

    // The default roots: two Qt resource roots, and a relative one joined to the base folder.
    const std::vector<fs::path> roots = {":/brand", ":/", "/base/../Resources/"};
    EXPECT_EQ(setup.ResourceRoots(), roots);
    // The router gets the same roots in the same order as the getter returns.
    EXPECT_EQ(m_router.m_roots, roots);
    // Checked before the second Make() below, which uses the same router.
    EXPECT_EQ(m_router.m_initializeCalls, 1);

    // The product serves as the application data name.
    const AppSetupParams named(L"", L"Acme", L"Phone", QuorelAppMode::VdiModule, VdiMode::VMware, "/base");
    EXPECT_NE(Make(named).Paths().ToString().find(L"\nappName: Phone\nappDataName: Phone\n"), std::wstring::npos);
}

TEST_F(AppSetupTest, ResourceRootsFromTheOption)
{
    struct Case
    {
        std::string option;
        std::vector<fs::path> roots;
    };
    // The option is split at semicolons, each piece is trimmed and empty pieces are dropped. In
    // the third case "rel/dir" is joined to /base, "/abs/dir" and ":/res" stay as they are, and
    // "qrc" without a colon is just a relative folder. A form that is not recognised, such as the
    // http one, is joined like a relative path.
    const Case cases[] = {
        {";;", {}},
        {"", {}},
        {" rel/dir ; /abs/dir ;:/res;; qrc", {"/base/rel/dir", "/abs/dir", ":/res", "/base/qrc"}},
        // URL forms are brought into path form first, so they are never joined to the base.
        {"qrc:///brand; file:///opt/res%20x ;rel", {":/brand", "/opt/res x", "/base/rel"}},
        {"http://host/x", {"/base/http://host/x"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QuorelAppSetup::MakeResourceRoots(c.option, "/base"), c.roots) << c.option;
}

TEST_F(AppSetupTest, SubFolderOfEachMode)
{
    // mac keeps the default kind; the other two are set below, so the results do not depend on the
    // machine the test runs on.
    Platform::OsVersion mac, windows, linux;
    windows.m_kind = 0;
    linux.m_kind = 3;
    const AppSetupParams corvane(L"", L"", L"", QuorelAppMode::VdiModuleCorvane, VdiMode::VMware, "/");
    // With VMware active, Corvane's sub-folder depends on the system: VMware on mac, Universal on
    // the other two.
    EXPECT_EQ(QuorelAppSetup::AppSubFolder(corvane, mac), L"VMware");
    EXPECT_EQ(QuorelAppSetup::AppSubFolder(corvane, windows), L"Universal");
    EXPECT_EQ(QuorelAppSetup::AppSubFolder(corvane, linux), L"Universal");
    // NonActive gives no sub-folder, even on a system where an active mode would give Universal.
    EXPECT_EQ(QuorelAppSetup::AppSubFolder(
                  AppSetupParams(L"", L"", L"", QuorelAppMode::VdiModuleCorvane, VdiMode::NonActive, "/"), windows),
              L"");
    // The plain VDI module uses the name of its VDI mode here, not Universal, although the system
    // is linux.
    EXPECT_EQ(QuorelAppSetup::AppSubFolder(
                  AppSetupParams(L"", L"", L"", QuorelAppMode::VdiModule, VdiMode::Citrix, "/"), linux),
              L"Citrix");
    EXPECT_EQ(QuorelAppSetup::AppSubFolder(AppSetupParams::Bridge(L"", L"", BridgeType::Mapi64, "/"), mac), L"Mapi64");
    // GetBridgeRelativePathByType is fatal for None, so AppSubFolder has to deal with None before
    // calling it.
    EXPECT_EQ(QuorelAppSetup::AppSubFolder(AppSetupParams::Bridge(L"", L"", BridgeType::None, "/"), mac), L"");
    EXPECT_EQ(QuorelAppSetup::AppSubFolder(AppSetupParams::Zodezuzad(L"", L"", "/"), mac), L"");

    // The folders follow: Corvane's mode folder with the VMware sub-folder on this platform.
    EXPECT_EQ(Make(corvane).Paths().DataPath(), m_home.Root() / "RaVurAreRaruve/VMware");
}

TEST_F(AppSetupTest, LogProfile)
{
    const QuorelAppSetup::AppLogProfile builtIn = QuorelAppSetup::GetLogProfileImpl();
    // The fields are the number of files, their size in MB and the free disk space in MB.
    EXPECT_EQ(builtIn, (QuorelAppSetup::AppLogProfile{20, 750, 0}));
    EXPECT_EQ(builtIn.ToString(), L"MaxLogsFiles = 20\nMaxLogsSizeMb = 750\nMinDiskSpaceToLogMb = 0");
    Platform::OsVersion dellThin;
    dellThin.m_kind = 4;
    // This kind of system gets a smaller size limit, 60 for 750, and a disk space minimum of 512;
    // the number of files stays 20.
    EXPECT_EQ(QuorelAppSetup::GetLogProfileImpl(dellThin), (QuorelAppSetup::AppLogProfile{20, 60, 512}));

    EXPECT_EQ(Make(c_plugin).GetLogProfile(), builtIn);  // the options default to 0
    // Only values above 0 replace the built-in ones: -3 and 0 leave 20 and 750, while 1 replaces
    // the 0.
    EXPECT_EQ(Make(c_plugin, {"MaxLogsFiles = -3", "MaxLogsSizeMb = 0", "MinDiskSpaceToLogMb = 1"}).GetLogProfile(),
              (QuorelAppSetup::AppLogProfile{20, 750, 1}));

    // Computed once: a later change of the option does not reach it.
    const AppSetup& setup = Make(c_plugin, {"MaxLogsFiles = 5"});
    EXPECT_EQ(setup.GetLogProfile().MaxLogsFiles, 5u);
    // Options are read-only through m_loaded, hence the cast. The value changes in place, so a
    // getter that read the option again would return 9.
    const_cast<int&>(m_loaded->m_maxLogsFiles.Value()) = 9;
    EXPECT_EQ(setup.GetLogProfile().MaxLogsFiles, 5u);
}

TEST_F(AppSetupTest, PlatformServers)
{
    using Servers = AppSetup::PlatformServers;
    const AppSetup& setup = Make(c_plugin, {"PlatformServer = \"one=https://a.example; two = https://b.example ;;lone\""});
    // Records are split at semicolons, then at the equals sign, and trimmed; the empty one is
    // dropped. "lone" has no equals sign and serves as both name and address.
    EXPECT_EQ(setup.GetPlatformServersList(),
              (Servers{{"one", "https://a.example"}, {"two", "https://b.example"}, {"lone", "lone"}}));
    // The default is the first record in the list, whatever its name.
    EXPECT_EQ(setup.GetDefaultPlatformServer(), "https://a.example");
    // Neighbouring equals signs count as one, so this is still a pair. "a=b=c" has three parts and
    // a bare "=" has none; both are refused below, and one bad record spoils the whole list.
    EXPECT_EQ(QuorelAppSetup::ParsePlatformServers("a==b"), (Servers{{"a", "b"}}));

    // Malformed texts from config.ini or the brand are refused, not fatal.
    for (const std::string& text : {std::string("a=b=c"), std::string("x;="), std::string("ok;a=b=c")})
        EXPECT_EQ(TestSupport::ErrorOf<QuorelAppSetup::BadPlatformServer>([&]() { QuorelAppSetup::ParsePlatformServers(text); })
                      .rfind("Incorrect platform url record in config/brand: ", 0),
                  0u)
            << text;
    // The option is not empty but holds no record. That still counts as an answer, so the brand is
    // not asked: the list is empty, and only the request for a default throws.
    const AppSetup& none = Make(c_plugin, {"PlatformServer = ;"});
    EXPECT_TRUE(none.GetPlatformServersList().empty());
    EXPECT_EQ(TestSupport::ErrorOf<QuorelAppSetup::BadPlatformServer>([&]() { none.GetDefaultPlatformServer(); }),
              "Incorrect platform url record in config/brand: no record");
}

TEST_F(AppSetupTest, OptionsReadBeforeTheBrand)
{
    using QuorelAppSetup::SslValidationMode;
    // Each option read here is given, since this mode has no brand to fall back on.
    const AppSetup& setup = Make(c_plugin, {"QuickDial = 1 = 555; 2=777", "SyncLanguages = True", "DataCollectionEnabled = 0",
                                            "DataCollectionPath = \"/collect/\xc3\xa9t\xc3\xa9\"",
                                            "UrlUpdateServer = \"https://update.example\"",
                                            "PlatformSslCertValidationMode = Forced"});
    EXPECT_EQ(setup.QuickDial("2"), "777");
    // An unknown key gives an empty text, not an error.
    EXPECT_EQ(setup.QuickDial("3"), "");
    EXPECT_TRUE(setup.SyncLanguages());
    EXPECT_FALSE(setup.DataCollectionEnabled());
    // The flag tells where the path came from: true for the option, false for the brand, as in the
    // brand test below. The UTF-8 bytes of the file arrive as wide characters.
    EXPECT_EQ(setup.DataCollectionPath(), std::make_pair(std::wstring(L"/collect/\u00e9t\u00e9"), true));
    EXPECT_EQ(setup.UrlUpdateServer(), "https://update.example");
    EXPECT_EQ(setup.GetSslValidationMode(), SslValidationMode::Forced);

    // Names must match exactly: wrong case, an empty text or a trailing space gives Default
    // without an error.
    for (const char* text : {"forced", "", "Disabled "})
        EXPECT_EQ(Make(c_plugin, {std::string("PlatformSslCertValidationMode = \"") + text + "\""}).GetSslValidationMode(),
                  SslValidationMode::Default)
            << text;
    EXPECT_NE(TestSupport::ErrorOf<BadLexicalCast>([&]() { Make(c_plugin, {"SyncLanguages = yes"}).SyncLanguages(); }),
              "<none>");
}

TEST_F(AppSetupDeathTest, BrandGettersInVdiModesNeedTheirOptions)
{
    const AppSetup& setup = Make(c_plugin);
    // With no option set the getter turns to the brand, which a VDI mode never loads, and the
    // check on it ends the process.
    EXPECT_DEATH(setup.SyncLanguages(), AssertText("m_brandConfig"));
    EXPECT_DEATH(setup.GetPlatformServersList(), AssertText("m_brandConfig"));
    EXPECT_DEATH(setup.BrandConfig(), AssertText("m_brandConfig"));
}

TEST_F(AppSetupTest, BrandModesLoadTheBrandThroughTheRouter)
{
    const AppSetup& setup = Make(AppSetupParams::Bridge(L"", L"", BridgeType::Mapi32, "/base"),
                                 BrandRoot(BrandTest::BrandText::Fixture()));
    ASSERT_TRUE(setup.BrandConfigAvailable());
    EXPECT_EQ(setup.BrandConfig().GetBrand().m_name, "North");
    // Company "<CompanyName>", product and data name the brand's AppDataPath, the bridge type's folder.
    EXPECT_EQ(setup.Paths().DataPath(), m_home.Root() / "Acme Corp/AcmePhone/Bridge/Mapi32");
    EXPECT_NE(setup.Paths().ToString().find(L"\nappName: AcmePhone\nappDataName: AcmePhone\n"), std::wstring::npos);

    // The getters fall back to the current brand.
    EXPECT_EQ(setup.GetPlatformServersList(), (AppSetup::PlatformServers{{"main", "https://platform.acme.example"}}));
    // No option but ResourcesPaths is set, so these values all come from the brand file.
    EXPECT_EQ(setup.UrlUpdateServer(), "https://update.acme.example");
    EXPECT_TRUE(setup.SyncLanguages());
    EXPECT_FALSE(setup.DataCollectionEnabled());
    EXPECT_EQ(setup.DataCollectionPath(), std::make_pair(std::wstring(L"/var/collect"), false));

    // A malformed platform server of the brand is refused too.
    const AppSetup& bad = Make(AppSetupParams::Zodezuzad(L"", L"Own", "/base"),
                               BrandRoot(BrandTest::BrandText::Fixture().Set("Brands", "URLPlatformServer", "a=b=c")));
    // The set-up is made in spite of the bad record, because the servers are parsed only when
    // asked for. The data name "Own" was passed in, so it is used as the last folder.
    EXPECT_EQ(bad.Paths().DataPath(), m_home.Root() / "Acme Corp/AcmePhone/Own");
    EXPECT_NE(TestSupport::ErrorOf<QuorelAppSetup::BadPlatformServer>([&]() { bad.GetDefaultPlatformServer(); }), "<none>");
}

TEST_F(AppSetupDeathTest, BrandModesWithoutABrandFileAreFatal)
{
    // The asserted expression as reported, with the quotes of its message part.
    const char* const text = "path.Exists() && \"Brand config file does not exist\"";
    // The router is there, but none of the default roots holds a brand file.
    EXPECT_DEATH(Make(AppSetupParams::Zodezuzad(L"", L"", "/base")), AssertText(text));
    // A root holds the file, but no router is there to find it.
    ConfigFile config(Text(BrandRoot(BrandTest::BrandText::Fixture())));
    // Built directly, because Make() always passes the fixture's router.
    EXPECT_DEATH(AppSetup(AppSetupParams::Zodezuzad(L"", L"", "/base"), config.Load(), nullptr), AssertText(text));
}

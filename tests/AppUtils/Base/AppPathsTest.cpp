/*
 * Checks how an application's folders are put together from company, application and data names, a
 * running mode and a subfolder, and which of them the constructor makes on disk. The fixture
 * points XDG_DATA_HOME at a temporary folder before each test, so the paths built from names land
 * below a root the test owns. It also swaps the pause between folder-creation attempts for a
 * counter, which lets a test tell from the total how many attempts failed. The last test hands
 * such an object to the environment record through a process-wide source.
 */
#include <cstdlib>
#include <stdexcept>
#include <string>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "AppUtils/Base/AppEnv.h"
#include "AppUtils/Base/AppPaths.h"
#include "AppUtils/ConfigTestHelpers.h"
#include "Utils/UtilsTestHelpers.h"

namespace fs = boost::filesystem;
using AppUtils::AppPaths;
using AppUtils::QuorelAppMode;

namespace
{
    // The user's data location is a fresh folder; folder-creation pauses are counted, not slept.
    class AppPathsTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // The value is copied before setenv, which may invalidate the pointer getenv returned.
            // The separate flag tells an unset variable from an empty one, so TearDown can restore
            // either.
            const char* old = std::getenv("XDG_DATA_HOME");
            m_oldDataHome = old ? old : "";
            m_hadDataHome = old != nullptr;
            ::setenv("XDG_DATA_HOME", m_root.Path().c_str(), 1);
            AppUtils::detail::SetCreatePathPauseForTests([this](unsigned int ms) { m_pausedMs += ms; });
        }

        void TearDown() override
        {
            // The installed function holds this fixture's address, so it has to go before the
            // fixture does.
            AppUtils::detail::SetCreatePathPauseForTests({});
            if (m_hadDataHome)
                ::setenv("XDG_DATA_HOME", m_oldDataHome.c_str(), 1);
            else
                ::unsetenv("XDG_DATA_HOME");
        }

        fs::path Root() const { return m_root.Path(); }
        std::string Under(const std::string& rest) const { return Root().string() + "/" + rest; }

        // Made before SetUp reads its path and removed after TearDown has put the environment
        // back.
        UtilsTest::TempDir m_root;
        unsigned int m_pausedMs = 0;

    private:
        std::string m_oldDataHome;
        bool m_hadDataHome = false;
    };
}

TEST_F(AppPathsTest, VdiModuleFoldersOfThePlugin)
{
    // Empty company, application and data names add no folders, so the mode folder sits directly
    // below the root and the subfolder below that.
    const AppPaths paths(L"", L"", L"", QuorelAppMode::VdiModule, L"VMware");
    EXPECT_EQ(paths.RootAppDataDirectory(), Root());
    EXPECT_EQ(paths.DataPath().string(), Under("ZiZoDozErevar/VMware"));
    EXPECT_EQ(paths.ReportPath().string(), Under("ZiZoDozErevar/VMware/CrashReports"));
    EXPECT_TRUE(fs::is_directory(paths.DataPath()));
    // The constructor makes the data folder only; the report folder is a computed path until
    // something else creates it.
    EXPECT_FALSE(fs::exists(paths.ReportPath()));
    EXPECT_TRUE(paths.CanWorkWithoutWritingToDisk());
    EXPECT_EQ(paths.ToString(), L"mode: VdiModule\ncompanyName: \nappName: \nappDataName: \ndataPath: " +
                                    Utils::Utf8ToWstring(Under("ZiZoDozErevar/VMware")) + L"\nreportPath: " +
                                    Utils::Utf8ToWstring(Under("ZiZoDozErevar/VMware/CrashReports")) + L"\n");
    // A folder made at the first attempt costs no pause.
    EXPECT_EQ(m_pausedMs, 0u);
}

TEST_F(AppPathsTest, NamesAreCleanedAndJoined)
{
    struct Case
    {
        std::wstring company, app, appData;
        QuorelAppMode mode;
        std::wstring sub;
        std::string appFolder, data, report;
    };
    // Cleaning drops the final dot of "Acme Inc.", the hyphen of "App-1" and the accented letter
    // of the data name; "..." and "?!" clean to nothing and add no folder. Equal application and
    // data names give one folder, as in "Acme Inc/My App", while different ones nest, as in
    // "App1/Data". A lone ":" adds nothing. Zodezuzad has no mode folder, so its data folder is
    // the application folder. The subfolder "a/b.c" is not cleaned: it keeps its slash and its
    // dot.
    const Case cases[] = {
        {L"Acme Inc.", L"My App", L"My App", QuorelAppMode::Bridge, L"", "Acme Inc/My App", "Acme Inc/My App/Bridge",
         "Acme Inc/My App/Bridge/CrashReports"},
        {L"", L"App-1", L"Data\u00e9", QuorelAppMode::Zodezuzad, L"", "App1/Data", "App1/Data", "App1/Data/CrashReports"},
        {L"...", L"?!", L"", QuorelAppMode::VdiModuleCorvane, L"a/b.c", "", "RaVurAreRaruve/a/b.c",
         "RaVurAreRaruve/a/b.c/CrashReports"},
        {L"Co", L"", L":", QuorelAppMode::VdiModule, L"", "Co", "Co/ZiZoDozErevar", "Co/ZiZoDozErevar/CrashReports"},
    };
    for (const Case& c : cases)
    {
        const AppPaths paths(c.company, c.app, c.appData, c.mode, c.sub);
        // Under("") would end in a slash and not match the root's text, so an empty expectation
        // stands for the root itself.
        const std::string appFolder = c.appFolder.empty() ? Root().string() : Under(c.appFolder);
        EXPECT_EQ(paths.AppFolder().string(), appFolder) << c.appFolder;
        EXPECT_EQ(paths.DataPath().string(), Under(c.data)) << c.appFolder;
        EXPECT_EQ(paths.ReportPath().string(), Under(c.report)) << c.appFolder;
        EXPECT_TRUE(fs::is_directory(paths.DataPath())) << c.appFolder;
    }
}

TEST_F(AppPathsTest, FixedModeFolders)
{
    // One object answers for the other modes too, whatever its own mode. The main application's
    // report path leaves out the subfolder, while the Bridge and VDI paths include it.
    const AppPaths paths(L"", L"A", L"A", QuorelAppMode::Bridge, L"VMware");
    EXPECT_EQ(paths.MainAppReportPath().string(), Under("A/CrashReports"));
    EXPECT_EQ(paths.BridgeAppDataPath().string(), Under("A/Bridge/VMware"));
    EXPECT_EQ(paths.BridgeAppReportPath().string(), Under("A/Bridge/VMware/CrashReports"));
    EXPECT_EQ(paths.VdiAppDataPath().string(), Under("A/ZiZoDozErevar/VMware"));
    EXPECT_EQ(paths.VdiAppReportPath().string(), Under("A/ZiZoDozErevar/VMware/CrashReports"));
    EXPECT_EQ(paths.VdiCorvaneAppDataPath().string(), Under("A/RaVurAreRaruve/VMware"));
    EXPECT_EQ(paths.VdiCorvaneAppReportPath().string(), Under("A/RaVurAreRaruve/VMware/CrashReports"));
    EXPECT_FALSE(fs::exists(paths.VdiAppDataPath()));  // only computed
    EXPECT_EQ(AppUtils::GetOSSpecificRootAppDataDirectory(QuorelAppMode::VdiModule), boost::none);
}

TEST_F(AppPathsTest, ExplicitApplicationFolder)
{
    UtilsTest::TempDir other;
    const std::wstring folder = Utils::Utf8ToWstring((other.Path() / "Explicit").string());
    // A leading colon makes the rest of the data name the whole application folder, in place of
    // root, company and application. The mode folder and subfolder are still added below it, and
    // the data name shown by ToString is the last part of the given path.
    const AppPaths paths(L"Co", L"App", L":" + folder, QuorelAppMode::VdiModule, L"VMware");
    EXPECT_EQ(paths.AppFolder(), other.Path() / "Explicit");
    EXPECT_EQ(paths.DataPath(), other.Path() / "Explicit/ZiZoDozErevar/VMware");
    EXPECT_NE(paths.ToString().find(L"\nappDataName: Explicit\n"), std::wstring::npos);
    EXPECT_TRUE(fs::is_directory(Root() / "Co/App"));  // made on the way all the same
}

TEST_F(AppPathsTest, AFileInPlaceOfAFolderCountsAsPresent)
{
    AppUtilsTest::WriteFile(Root() / "Taken", "");
    // With no mode folder and no subfolder the data path is Root()/Taken itself, exactly where the
    // file lies. An existing entry of another kind is neither replaced nor reported, so a caller
    // can't take DataPath() for a directory.
    const AppPaths paths(L"", L"", L"Taken", QuorelAppMode::Zodezuzad, L"");
    EXPECT_TRUE(fs::is_regular_file(paths.DataPath()));
    EXPECT_EQ(m_pausedMs, 0u);
}

TEST_F(AppPathsTest, FoldersThatCannotBeMade)
{
    AppUtilsTest::WriteFile(Root() / "file", "");  // nothing can be made below a file

    // VDI modes: three attempts a folder, a pause after each, and the object is made.
    const AppPaths vdi(L"", L"", L":" + Utils::Utf8ToWstring(Under("file/app")), QuorelAppMode::VdiModule, L"");
    // Three pauses of 50 ms make 150 for each folder, 300 in all.
    EXPECT_EQ(m_pausedMs, 2 * 150u);  // the application folder and the mode folder
    EXPECT_FALSE(fs::exists(vdi.DataPath()));

    // Other modes: the third failure raises, after two pauses.
    m_pausedMs = 0;
    try
    {
        AppPaths bridge(L"", L"", L":" + Utils::Utf8ToWstring(Under("file/app")), QuorelAppMode::Bridge, L"");
        ADD_FAILURE() << "no exception";
    }
    catch (const std::runtime_error& e)
    {
        // Only the start of the message is compared, since the system's error text follows it. The
        // path named is the application folder: the constructor stops there and doesn't go on to
        // the mode folder.
        const std::string expected = "Unable to create path \"" + Under("file/app") + "\" with error ";
        EXPECT_EQ(std::string(e.what()).rfind(expected, 0), 0u) << e.what();
    }
    EXPECT_EQ(m_pausedMs, 100u);

    try
    {
        AppUtils::detail::CheckAndCreatePath(fs::path(), false);
        ADD_FAILURE() << "no exception";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ(e.what(), "Path is empty.");
    }
}

TEST_F(AppPathsTest, ModesAndTheirNames)
{
    EXPECT_EQ(AppUtils::ToString(QuorelAppMode::Zodezuzad), "Zodezuzad");
    EXPECT_EQ(AppUtils::ToString(QuorelAppMode::Bridge), "Bridge");
    EXPECT_EQ(AppUtils::ToString(QuorelAppMode::VdiModule), "VdiModule");
    EXPECT_EQ(AppUtils::ToString(QuorelAppMode::VdiModuleCorvane), "VdiModuleCorvane");
    // This agrees with the creation rule above: a VDI mode carries on without its folders, Bridge
    // raises.
    EXPECT_FALSE(AppPaths(L"", L"", L"", QuorelAppMode::Bridge, L"").CanWorkWithoutWritingToDisk());

    // A mode outside the enumeration: the constructor asks for its data folder.
    try
    {
        AppPaths bad(L"", L"", L"", static_cast<QuorelAppMode>(7), L"");
        ADD_FAILURE() << "no exception";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ(e.what(), "Incorrect running mode.");
    }
}

TEST(AppPathsDeathTest, ABadModeHasNoName)
{
    // Unlike the constructor, which raises for an unknown mode, the name lookup ends the process,
    // so no catch block can handle it.
    EXPECT_DEATH(AppUtils::ToString(static_cast<QuorelAppMode>(9)), "AppExit, reason: bad value @ ");
}

TEST_F(AppPathsTest, EnvironmentRecordOfTheSetUpsFolders)
{
    // The death checks run in a child process, so this one goes on to the next step. This first
    // check needs that no source has been set in the process yet.
    EXPECT_DEATH(AppUtils::CreateEnv(), UtilsTest::AssertText("g_pAppSetup"));
    // A source that returns null is a different failure from having no source, and trips another
    // assertion.
    AppUtils::SetAppPathsSource([]() -> const AppPaths* { return nullptr; });
    EXPECT_DEATH(AppUtils::CreateEnv(), UtilsTest::AssertText("px != 0"));

    const AppPaths paths(L"", L"", L"", QuorelAppMode::VdiModule, L"VMware");
    AppUtils::SetAppPathsSource([&paths]() { return &paths; });
    EXPECT_EQ(AppUtils::CreateEnv()->m_dataPath, paths.DataPath());
    EXPECT_EQ(AppUtils::AppEnvInstance().m_dataPath, paths.DataPath());
    EXPECT_EQ(&AppUtils::AppEnvInstance(), &AppUtils::AppEnvInstance());
    // The source returns the address of the local paths object, so it is cleared before that
    // object goes out of scope.
    AppUtils::SetAppPathsSource({});
}

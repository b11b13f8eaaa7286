// config.ini as the configuration reads it: grammar, errors and the text forms of the values.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppUtils/Base/AppConfig.h"
#include "AppUtils/ConfigTestHelpers.h"
#include "Utils/UtilsTestHelpers.h"

using AppUtilsTest::ConfigFile;
using AppUtilsTest::Text;

TEST(AppConfigFileTest, NoFileOrAnEmptyOneKeepsEveryDefault)
{
    // Declared before the configuration so that it is destroyed after it, because a configuration
    // hands its registry back when it ends.
    AppUtils::CfgExtensions registry;
    UtilsTest::TempDir dir;
    AppUtils::AppConfigParams noName;
    noName.m_defaultFolder = dir.Path();  // holds no config.ini
    const AppUtils::AppConfig none(noName, registry);
    EXPECT_FALSE(none.HasFile());
    EXPECT_EQ(none.m_resourcesPaths.Value(), ":/brand;:/;../Resources/");
    EXPECT_EQ(none.m_logToFile.Value(), L"Logs");
    EXPECT_TRUE(none.m_vdiCrashHookEnabled.Value());
    EXPECT_EQ(none.m_doCrashJSON.Value(), L"");
    EXPECT_TRUE(none.m_quickDial.Value().empty());

    // An empty or comment-only file still counts as a file, so HasFile() is true although the dump
    // equals the one made without a file.
    for (const std::string& text : {std::string(), Text({"// only comments", "", "/* and", "blocks */", "   "})})
    {
        ConfigFile file(text);
        const AppUtils::AppConfig& config = file.Load();
        EXPECT_TRUE(config.HasFile());
        EXPECT_EQ(config.ToString(), none.ToString());
    }
}

TEST(AppConfigFileTest, NamedFileMissingWithoutMustExistGivesDefaults)
{
    AppUtils::CfgExtensions registry;
    AppUtils::AppConfigParams params;
    // m_mustExist keeps its default here, so even a file given by name may be missing without an
    // error.
    params.m_configFile = L"/nonexistent-folder/config.ini";
    const AppUtils::AppConfig config(params, registry);
    EXPECT_FALSE(config.HasFile());
    EXPECT_EQ(config.m_logToFile.Value(), L"Logs");
}

TEST(AppConfigFileDeathTest, NamedFileMissingWithMustExistIsFatal)
{
    AppUtils::CfgExtensions registry;
    AppUtils::AppConfigParams params;
    params.m_configFile = L"/nonexistent-folder/custom.ini";
    params.m_mustExist = true;
    // The pattern is a regular expression, hence the escaped dot. It stops at the opening
    // parenthesis and leaves the reason that follows unchecked.
    EXPECT_DEATH({ AppUtils::AppConfig config(params, registry); },
                 "Failed to load custom config: /nonexistent-folder/custom\\.ini \\(");
}

TEST(AppConfigFileTest, DefaultFolderHoldsConfigIni)
{
    UtilsTest::TempDir dir;
    AppUtilsTest::WriteFile(dir.Path() / "config.ini", "MaxLogsFiles = 7\n");
    AppUtils::CfgExtensions registry;
    AppUtils::AppConfigParams params;
    // Only the folder is given; the name config.ini is added by the configuration itself.
    params.m_defaultFolder = dir.Path();
    const AppUtils::AppConfig config(params, registry);
    EXPECT_EQ(config.m_maxLogsFiles.Value(), 7);
}

TEST(AppConfigFileTest, KeysCommentsAndQuotes)
{
    ConfigFile file(Text({
        "LogToCout = 1",
        "logToUdp = host:1",                  // keys are case-sensitive: no option, still a raw key
        "MaxLogsFiles = 30 // thirty",
        "MaxLogsSizeMb = 40 /* forty */",
        "/* a block",
        "   MinDiskSpaceToLogMb = 99  /* nested */ still comment",
        "*/ LogNodes = a//b",
        "PlatformUser = \"a//b\"",
        "QtRenderMode = \"\"quoted\"\"",      // one pair removed, inner quotes stay
        "TrFileName = \"\"",
        "RetinaOverride =",
        "WinForceNames",                       // no "=": a key with an empty value
    }));
    const AppUtils::AppConfig& c = file.Load();
    EXPECT_TRUE(c.m_logToCout.Value());
    EXPECT_EQ(c.m_logToUdp.Value(), "");
    EXPECT_EQ(c.GetRawValue("logToUdp"), std::string("host:1"));
    EXPECT_EQ(c.m_maxLogsFiles.Value(), 30);
    EXPECT_EQ(c.m_maxLogsSizeMb.Value(), 40);
    // The key stands inside the block comment, so the value 99 is never seen and the default
    // remains.
    EXPECT_EQ(c.m_minDiskSpaceToLogMb.Value(), 0);
    // Outside quotes "//" starts a comment and cuts a//b to a; inside quotes, as for PlatformUser
    // below, it belongs to the value.
    EXPECT_EQ(c.m_logNodes.Value(), "a");
    EXPECT_EQ(c.m_platformUser.Value(), "a//b");
    EXPECT_EQ(c.m_qtRenderMode.Value(), "\"quoted\"");
    EXPECT_EQ(c.m_trFileName.Value(), "");
    EXPECT_EQ(c.m_retinaOverride.Value(), "");
    // A key without a value gives an empty string, which is different from boost::none for a key
    // that is not in the file.
    EXPECT_EQ(c.GetRawValue("WinForceNames"), std::string(""));
}

// A block comment ends at "*/" also when a quoted value follows at once.
TEST(AppConfigFileTest, BlockCommentRightBeforeAQuotedValue)
{
    ConfigFile file(Text({
        "MaxLogsFiles = /* note */\"30\"",
        "PlatformUser = /* c */\"u\"",
        "LogToCout = 1",
    }));
    const AppUtils::AppConfig& c = file.Load();
    EXPECT_EQ(c.m_maxLogsFiles.Value(), 30);
    EXPECT_EQ(c.m_platformUser.Value(), "u");
    EXPECT_TRUE(c.m_logToCout.Value());
}

TEST(AppConfigFileTest, MalformedFilesRaiseWithTheirText)
{
    struct Case { std::vector<std::string> lines; std::string error; };
    const Case cases[] = {
        {{"LogToCout = 1", "", "// x", "[x]"}, "Sections not allowed at 3; data: [x]"},
        {{"LogToCout = 1", "LogToCout = 1"}, "Duplicate item LogToCout"},
        {{"Unknown = 1", "Unknown = 2"}, "Duplicate item Unknown"},
        {{"a = 1 */"}, "Can't close global comment at 0; data: a = 1 */"},
        {{"/* /* */", "*/", "*/"}, "Can't close global comment at 2; data: */"},
    };
    for (const Case& c : cases)
    {
        ConfigFile file(Text(c.lines));
        EXPECT_EQ(file.LoadError(), c.error) << c.lines.back();
    }
}

TEST(AppConfigFileTest, SecretsAreMaskedInParseErrors)
{
    // The whole text after the first "=" is hidden, not just the secret word. In the second file
    // the word stands behind the value of A, and that value is hidden with it. The header has no
    // "=", so nothing of its line is shown.
    ConfigFile file(Text({"PlatformPassword = s3cr3t */"}));
    EXPECT_EQ(file.LoadError(), "Can't close global comment at 0; data: PlatformPassword = <hidden>");
    ConfigFile other(Text({"A = 1 */ SomeToken=abc"}));
    EXPECT_EQ(other.LoadError(), "Can't close global comment at 0; data: A = <hidden>");
    ConfigFile header(Text({"[secret]"}));
    EXPECT_EQ(header.LoadError(), "Sections not allowed at 0; data: <hidden>");
}

TEST(AppConfigFileTest, ValuesThatDoNotConvertRaiseAndNameTheValue)
{
    // The cases sit on the edges of the types. 2147483648 is one more than an int holds,
    // 4294967296 one more than 32 unsigned bits and 65536 one more than 16, while -1 is accepted
    // for an unsigned option and wraps. Spaces around an unquoted value are trimmed, but a space
    // inside quotes belongs to the value and makes " 5" fail. Booleans take TRUE, False or t, but
    // not the mixed tRUE, and an empty text is no boolean.
    struct Case { std::string line; bool ok; };
    const Case cases[] = {
        {"LogToCout = TRUE", true}, {"LogToCout = t", true}, {"LogToCout = False", true},
        {"LogToCout = tRUE", false}, {"LogToCout = yes", false}, {"LogToCout = on", false}, {"LogToCout =", false},
        {"MaxLogsFiles = +5", true}, {"MaxLogsFiles = -2147483648", true}, {"MaxLogsFiles = \" 5\"", false},
        {"MaxLogsFiles = 5x", false}, {"MaxLogsFiles = 2147483648", false}, {"MaxLogsFiles = 0x10", false},
        {"MaxSimultaneousCalls = -1", true}, {"MaxSimultaneousCalls = 4294967296", false},
        {"CommandServerPort = 65536", false}, {"UiDpiScale = 1.5e0", true}, {"UiDpiScale = 1.5 ", true},
        {"UiDpiScale = 1,5", false},
        {"QuickDial = a=1;a=2", false}, {"QuickDial = a", false},
    };
    for (const Case& c : cases)
    {
        ConfigFile file(c.line + "\n");
        const std::string error = file.LoadError();
        if (c.ok)
            EXPECT_EQ(error, "<none>") << c.line;
        else
            EXPECT_NE(error, "<none>") << c.line;
    }

    ConfigFile cast("MaxLogsFiles = 5x\n");
    const std::string error = cast.LoadError();
    // Only the start and the tail of the message are compared; the text between them is left open.
    EXPECT_EQ(error.rfind("Can't cast '", 0), 0u) << error;
    EXPECT_NE(error.find("value '5x': bad lexical cast: source type value could not be interpreted as target"),
              std::string::npos)
        << error;
    // A repeated key inside a map is an error, not a silent overwrite. In the next line the piece
    // " b " is trimmed before it is named in the message.
    EXPECT_EQ(ConfigFile("QuickDial = a=1;a=2\n").LoadError(), "Duplicate key 'a'");
    EXPECT_EQ(ConfigFile("QuickDial = a=1; b \n").LoadError(), "Can't find '=' in b");
}

TEST(AppConfigFileTest, NumbersAndMapsReadBack)
{
    ConfigFile file(Text({
        "MaxLogsFiles = +5", "WinMinWidth = -2147483648", "MaxSimultaneousCalls = -1",
        "CommandServerPort = -1", "UiDpiScale = 0.1", "QuickDial = a=1;;b = 2", "OpusParams = =5",
        "CalendarParams = \"\"",
    }));
    const AppUtils::AppConfig& c = file.Load();
    EXPECT_EQ(c.m_maxLogsFiles.Value(), 5);
    EXPECT_EQ(c.m_winMinWidth.Value(), INT32_MIN);
    // -1 wraps to the largest value of the type: 4294967295 in 32 bits here, 65535 in 16 bits for
    // the port below.
    EXPECT_EQ(c.m_maxSimultaneousCalls.Value(), 4294967295u);
    EXPECT_EQ(c.m_commandServerPort.Value(), 65535u);
    // 0.1 has no exact binary form. Seventeen significant digits are enough to read back the same
    // double, so the getter writes that many.
    EXPECT_EQ(AppUtilsTest::ItemText(c, "m_uiDpiScale"), "0.10000000000000001");
    // The empty piece between the two semicolons is skipped, and the spaces around "b = 2" are
    // trimmed.
    EXPECT_EQ(c.m_quickDial.Value(), (AppUtils::AppConfig::StringMap{{"a", "1"}, {"b", "2"}}));
    EXPECT_EQ(AppUtilsTest::ItemText(c, "m_quickDial"), "\"a = 1; b = 2; \"");
    // The first "=" on the line ends the option's key, so the value is "=5": a pair with an empty
    // key, which is allowed.
    EXPECT_EQ(c.m_opusParams.Value(), (AppUtils::AppConfig::StringMap{{"", "5"}}));
    EXPECT_TRUE(c.m_calendarParams.Value().empty());

    // The getter's text, written back as the value, gives the same value.
    ConfigFile again("UiDpiScale = " + AppUtilsTest::ItemText(c, "m_uiDpiScale") + "\n");
    EXPECT_EQ(again.Load().m_uiDpiScale.Value(), 0.1);
}

TEST(AppConfigFileTest, WideStringsAreWindows1251)
{
    // "Логи" and a byte 0xE9 ("й") in Windows-1251.
    ConfigFile file("LogToFile = \xCB\xEE\xE3\xE8\nDebugBanner = \"a\xE9 b\"\n");
    const AppUtils::AppConfig& c = file.Load();
    EXPECT_EQ(c.m_logToFile.Value(), std::wstring(L"\u041B\u043E\u0433\u0438"));
    EXPECT_EQ(c.m_debugBanner.Value(), std::wstring(L"a\u0439 b"));
    // The getter encodes the wide text back to Windows-1251 and adds quotes, so its result can be
    // written into config.ini again as it is.
    EXPECT_EQ(AppUtilsTest::ItemText(c, "m_logToFile"), "\"\xCB\xEE\xE3\xE8\"");
    EXPECT_EQ(AppUtilsTest::ItemText(c, "m_debugBanner"), "\"a\xE9 b\"");
    // Narrow values keep the file's bytes.
    EXPECT_EQ(ConfigFile("PlatformUser = \xCB\xEE\n").Load().m_platformUser.Value(), "\xCB\xEE");
}

TEST(AppConfigFileTest, ASetterThatRefusesLeavesTheValue)
{
    ConfigFile file("");
    const AppUtils::AppConfig& c = file.Load();
    // The items carry functions bound to the options, so a setter changes the configuration even
    // though it is reached through a const reference.
    const auto& items = c.Items();
    const auto item = std::find_if(items.begin(), items.end(),
                                   [](const AppUtils::AppConfigItem& i) { return i.m_name == "m_maxLogsFiles"; });
    ASSERT_NE(item, items.end());
    item->m_setter("12");
    // The text has to be converted before the option is assigned. If the failed "x" touched the
    // option first, the 12 set above would be lost.
    EXPECT_THROW(item->m_setter("x"), ESS::Exception);
    EXPECT_EQ(c.m_maxLogsFiles.Value(), 12);
    EXPECT_EQ(item->m_getter(), "12");
}

TEST(AppConfigFileTest, FilesThatCannotBeReadRaise)
{
    UtilsTest::TempDir dir;
    AppUtils::CfgExtensions registry;
    AppUtils::AppConfigParams params;
    params.m_configFile = Utils::Utf8ToWstring(dir.Path().string());  // a folder
    // The path exists but is a folder. That raises although m_mustExist is not set, unlike a
    // missing file, which gives the defaults.
    const std::string folderError = AppUtilsTest::ErrorOf([&]() { AppUtils::AppConfig c(params, registry); });
    EXPECT_NE(folderError.find(" - "), std::string::npos) << folderError;

    // Larger than the bound: refused before it is read.
    ConfigFile big(std::string(AppUtils::c_maxConfigFileBytes + 1, '\n'));
    EXPECT_NE(big.LoadError().find("file is too large"), std::string::npos);
    // The bound itself is allowed: exactly c_maxConfigFileBytes bytes load, one more is refused.
    // Newlines alone are valid content, so the size is the only thing that can fail.
    ConfigFile justFits(std::string(AppUtils::c_maxConfigFileBytes, '\n'));
    EXPECT_EQ(justFits.LoadError(), "<none>");
}

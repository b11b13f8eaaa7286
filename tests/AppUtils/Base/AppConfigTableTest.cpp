// The option table: every option with its key, type and default, the counts by type, the hidden
// options and the secrets, and the extension registry.

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include "AppUtils/Base/AppCfgExternSect.h"
#include "AppUtils/Base/AppConfig.h"
#include "AppUtils/Base/AppConfigConv.h"
#include "AppUtils/ConfigTestHelpers.h"
#include "TestSupport/TestData.h"
#include "Utils/StringHelpers.h"

namespace
{
    using StringMap = AppUtils::AppConfig::StringMap;

    // Declared without a body on purpose: an option of a type not named below fails to link
    // instead of getting a wrong name. The names must match the type column of the table file.
    template<class T> const char* TypeName();
    template<> const char* TypeName<bool>() { return "bool"; }
    template<> const char* TypeName<int>() { return "int"; }
    template<> const char* TypeName<unsigned>() { return "unsigned"; }
    template<> const char* TypeName<unsigned short>() { return "ushort"; }
    template<> const char* TypeName<double>() { return "double"; }
    template<> const char* TypeName<std::string>() { return "string"; }
    template<> const char* TypeName<std::wstring>() { return "wstring"; }
    template<> const char* TypeName<StringMap>() { return "strmap"; }

    // The member types as the class declares them.
    const std::map<std::string, std::string>& DeclaredTypes()
    {
        // AppConfigOptions.def is included with BV_APP_OPTION defined to give one pair for an
        // option: its member name and the name of its type. decltype and declval only inspect the
        // type, so no configuration is built here, and decay strips const and references from what
        // Value() returns.
        static const std::map<std::string, std::string> types = {
#define BV_APP_OPTION(Type, Name, Default, Description) \
    {#Name, TypeName<std::decay_t<decltype(std::declval<AppUtils::AppConfig>().Name.Value())>>()},
#include "AppUtils/Base/AppConfigOptions.def"
#undef BV_APP_OPTION
        };
        return types;
    }

    // One row of the table file: the member name such as m_logToCout, its key in config.ini such
    // as LogToCout, the type name, and the default as the getter writes it.
    struct Expected
    {
        std::string name, key, type, text;
    };

    std::vector<Expected> ExpectedTable()
    {
        // A file that cannot be opened gives no rows and no error here; the check for 245 rows in
        // the test catches it.
        std::ifstream in(TestSupport::DataPath("AppUtils/option-table.tsv"));
        std::vector<Expected> rows;
        for (std::string line; std::getline(in, line);)
        {
            // Blank lines and lines starting with "#" are not rows.
            if (line.empty() || line[0] == '#')
                continue;
            std::istringstream fields(line);
            Expected e;
            std::getline(fields, e.name, '\t');
            std::getline(fields, e.key, '\t');
            std::getline(fields, e.type, '\t');
            // Read to the end of the line, not to a tab, so the default may contain tabs. The row
            // is a new object on each pass, so a default missing from the line stays empty.
            std::getline(fields, e.text);
            rows.push_back(e);
        }
        return rows;
    }

    // The order of the members matters: the registry is built before the configuration that uses
    // it and destroyed after it.
    struct DefaultConfig
    {
        DefaultConfig() : config(AppUtilsTest::NoFile(), registry) {}
        AppUtils::CfgExtensions registry;
        AppUtils::AppConfig config;
    };
}

TEST(AppConfigTableTest, EveryOptionHasItsKeyTypeAndDefaultInOrder)
{
    DefaultConfig d;
    const std::vector<Expected> expected = ExpectedTable();
    const std::vector<AppUtils::AppConfigItem>& items = d.config.Items();
    ASSERT_EQ(expected.size(), 245u);
    // ASSERT ends the test on a mismatch, so the loop cannot index past the shorter list.
    ASSERT_EQ(items.size(), expected.size());
    for (std::size_t i = 0; i < items.size(); ++i)
    {
        EXPECT_EQ(items[i].m_name, expected[i].name) << i;
        EXPECT_EQ(items[i].m_fileName, expected[i].key) << expected[i].name;
        EXPECT_EQ(items[i].m_getter(), expected[i].text) << expected[i].name;
        // at() throws for a name that the option list does not have, which fails the test instead
        // of comparing with an empty type.
        EXPECT_EQ(DeclaredTypes().at(items[i].m_name), expected[i].type) << expected[i].name;
    }
}

TEST(AppConfigTableTest, CountsByType)
{
    std::map<std::string, int> counts;
    for (const auto& item : DeclaredTypes())
        ++counts[item.second];
    // The counts add up to 245, the size of the table, so adding or removing an option means
    // changing this map, the table file and the totals in the tests.
    const std::map<std::string, int> expected = {{"bool", 90},  {"int", 73},    {"string", 52}, {"wstring", 12},
                                                 {"unsigned", 9}, {"strmap", 4}, {"double", 4},  {"ushort", 1}};
    EXPECT_EQ(counts, expected);
}

TEST(AppConfigTableTest, KeysAreUniqueInAnyCaseAndFollowTheKeyRule)
{
    DefaultConfig d;
    std::set<std::string> lower;
    for (const AppUtils::AppConfigItem& item : d.config.Items())
        lower.insert(Utils::StringLowerCase(item.m_fileName));
    // Two keys that differ only in case would fall together in the set and make it smaller. Lookup
    // in the file is case-sensitive, so such a pair would be easy to confuse.
    EXPECT_EQ(lower.size(), d.config.Items().size());

    // A leading "m_" is dropped and the next character raised, so m_x gives X; a digit has no
    // capital, so m_1a gives 1a. The bare "m_" is kept, as nothing would be left of it, and names
    // without the prefix do not change.
    const std::pair<const char*, const char*> keys[] = {
        {"m_logToCout", "LogToCout"}, {"m_RtcpAndJBLoggingEnabled", "RtcpAndJBLoggingEnabled"},
        {"m_x", "X"}, {"m_", "m_"}, {"name", "name"}, {"m_1a", "1a"}, {"x_abc", "x_abc"}};
    for (const auto& k : keys)
        EXPECT_EQ(AppUtils::MakeFieldFileName(k.first), k.second) << k.first;
}

TEST(AppConfigTableTest, HiddenOptionsAndSecretsStayOutOfTheDump)
{
    std::vector<std::string> hidden;
    int emptyDescriptions = 0;
    DefaultConfig d;
    for (const AppUtils::AppConfigItem& item : d.config.Items())
    {
        // The prefix in the description is what marks an option as hidden; position 0 makes rfind
        // test only the start.
        if (item.m_description.rfind("[hidden!] ", 0) == 0)
            hidden.push_back(item.m_name);
        emptyDescriptions += item.m_description.empty() ? 1 : 0;
    }
    EXPECT_EQ(hidden, (std::vector<std::string>{"m_privateLog", "m_dbAlwaysEncrypted", "m_pubNubDelayIntervalSec"}));
    EXPECT_EQ(emptyDescriptions, 30);

    AppUtilsTest::ConfigFile file(AppUtilsTest::Text(
        {"PrivateLog = 1", "PlatformPassword = pw1", "SipProxyPassword = pw2", "StaticGoogleRefreshToken = tk"}));
    const AppUtils::AppConfig& c = file.Load();
    EXPECT_TRUE(c.m_privateLog.Value());  // hidden options load like any other
    EXPECT_EQ(c.m_platformPassword.Value(), "pw1");
    const std::string dump = c.ToString();
    // Both keys and values are searched for. The quote after tk ties the match to the end of a
    // quoted value, as the two letters alone could occur inside other words.
    for (const char* absent : {"PrivateLog", "DbAlwaysEncrypted", "PubNubDelayIntervalSec", "PlatformPassword",
                               "SipProxyPassword", "StaticGoogleRefreshToken", "pw1", "pw2", "tk\""})
        EXPECT_EQ(dump.find(absent), std::string::npos) << absent;
    // The words password, token and secret count anywhere in a name and in any case, so apiTOKEN
    // matches.
    for (const char* secret : {"m_platformPassword", "m_sipProxyPassword", "m_staticGoogleRefreshToken",
                               "SomeSecretKey", "apiTOKEN"})
        EXPECT_TRUE(AppUtils::IsSecretOptionName(secret)) << secret;
    EXPECT_FALSE(AppUtils::IsSecretOptionName("m_platformUser"));
}

TEST(AppConfigTableTest, SecretTextsAreTheStringSecretsAndSecretRawKeys)
{
    // Each entry tests one rule. HideSavePassword has a secret name but is no string option,
    // ForgottenTokens is empty, and PlatformUser and Other have harmless names, so none of them is
    // listed. ServiceToken is no option, yet its raw key has a secret name. The byte 0xE6 appears
    // in both decodings, since the text may turn up in either form.
    AppUtilsTest::ConfigFile file(AppUtilsTest::Text({"PlatformPassword = pw1", "SipProxyPassword = \xE6",
                                                      "HideSavePassword = 1", "PlatformUser = user",
                                                      "ServiceToken = tk", "ForgottenTokens =", "Other = x"}));
    // Windows-1251 0xE6 is U+0436; as the locale's UTF-8 it is not valid and decodes to U+FFFD.
    // m_forgotPasswordDisplayType keeps its default ("touch"): no secret.
    EXPECT_EQ(file.Load().SecretTexts(), (std::vector<std::wstring>{L"pw1", L"\u0436", L"\uFFFD", L"tk"}));
    // This list holds option values only, so the raw key's tk is missing.
    EXPECT_EQ(file.Load().OptionSecretTexts(), (std::vector<std::wstring>{L"pw1", L"\u0436", L"\uFFFD"}));
    // The name contains Password, so the value counts as a secret as soon as the file moves it
    // away from the default.
    AppUtilsTest::ConfigFile changed(AppUtilsTest::Text({"ForgotPasswordDisplayType = email"}));
    EXPECT_EQ(changed.Load().SecretTexts(), (std::vector<std::wstring>{L"email"}));
}

TEST(AppConfigTableTest, ExtensionItemsFollowTheTable)
{
    AppUtils::CfgExtensions registry;
    // Shared because the getter and setter keep using the number after the function that builds
    // the section has returned.
    auto extra = boost::make_shared<int>(0);
    // The registry takes a function that builds the section. It has to be added before the
    // configuration is made, as the items are loaded from the file during construction.
    registry.AddSection([extra]() {
        AppUtils::CfgSection section{"ext", {}};
        AppUtils::AppConfigItem item;
        item.m_name = "m_extraCount";
        item.m_fileName = "ExtraCount";
        item.m_getter = [extra]() { return std::to_string(*extra); };
        item.m_setter = [extra](const std::string& text) { *extra = std::stoi(text); };
        section.m_items.push_back(item);
        return section;
    });
    UtilsTest::TempDir dir;
    AppUtilsTest::WriteFile(dir.Path() / "config.ini", "ExtraCount = 42\n");
    AppUtils::AppConfigParams params;
    params.m_defaultFolder = dir.Path();
    const AppUtils::AppConfig config(params, registry);
    // Extension items come after those of the table, so the only one added here is the last.
    EXPECT_EQ(config.Items().back().m_name, "m_extraCount");
    EXPECT_EQ(*extra, 42);
    // While a configuration lives, the registry can look up raw keys through it; the result is the
    // file's text, not the converted number.
    EXPECT_EQ(registry.RawValueFn()("ExtraCount"), std::string("42"));
}

// An extension item whose name says password, token or secret holds a secret once the file
// changed its text, as an option of the table does; the file's key is not taken a second time.
TEST(AppConfigTableTest, ExtensionSecretsAreOptionSecrets)
{
    AppUtils::CfgExtensions registry;
    std::vector<boost::shared_ptr<std::string>> values;
    registry.AddSection([&values]() {
        AppUtils::CfgSection section{"ext", {}};
        for (const char* name : {"ExtToken", "ExtSecretKept", "ExtUser"})
        {
            // The default of ExtSecretKept equals the text in the file below. The file does not
            // change it, so it is not reported as a secret.
            auto value = boost::make_shared<std::string>(std::string(name) == "ExtSecretKept" ? "kept-1" : "");
            values.push_back(value);
            AppUtils::AppConfigItem item;
            item.m_name = std::string("m_") + name;
            item.m_fileName = name;
            item.m_getter = [value]() { return *value; };
            item.m_setter = [value](const std::string& text) { *value = text; };
            section.m_items.push_back(item);
        }
        return section;
    });
    UtilsTest::TempDir dir;
    AppUtilsTest::WriteFile(dir.Path() / "config.ini",
                            "ExtToken = tk-\xE6-1\nExtSecretKept = kept-1\nExtUser = someone\nOtherSecret = os-1\n");
    AppUtils::AppConfigParams params;
    params.m_defaultFolder = dir.Path();
    const AppUtils::AppConfig config(params, registry);
    // Only ExtToken qualifies: its name is secret and its text changed from empty. It is listed in
    // both decodings, while ExtUser has no secret name.
    EXPECT_EQ(config.OptionSecretTexts(), (std::vector<std::wstring>{L"tk-\u0436-1", L"tk-\uFFFD-1"}));
    // OtherSecret belongs to no item, so it comes in as a raw key after the option secrets.
    EXPECT_EQ(config.SecretTexts(), (std::vector<std::wstring>{L"tk-\u0436-1", L"tk-\uFFFD-1", L"os-1"}));
    EXPECT_EQ(config.ToString().find("tk-"), std::string::npos);
}

TEST(AppConfigTableDeathTest, TwoLiveConfigurationsOnOneRegistryAreFatal)
{
    AppUtils::CfgExtensions registry;
    {
        const AppUtils::AppConfig first(AppUtilsTest::NoFile(), registry);
        // The first configuration has set the registry's raw value function, and the registry
        // accepts a new one only while none is set.
        EXPECT_DEATH({ AppUtils::AppConfig second(AppUtilsTest::NoFile(), registry); },
                     UtilsTest::AssertText("fn && !m_rawValueFn"));
    }
    // The first one gave the registry back.
    const AppUtils::AppConfig again(AppUtilsTest::NoFile(), registry);
    // The new configuration could be built only because the first cleared the function at the end
    // of its scope, and it has now set its own.
    EXPECT_TRUE(registry.RawValueFn());
}

TEST(AppConfigTableDeathTest, AnExtensionItemWithATableNameIsFatal)
{
    AppUtils::CfgExtensions registry;
    registry.AddSection([]() {
        AppUtils::AppConfigItem item;
        // The name alone is enough: it repeats an option of the table, and the check for unique
        // names ends the process, so the item needs no getter or setter.
        item.m_name = "m_logToCout";
        return AppUtils::CfgSection{"ext", {item}};
    });
    EXPECT_DEATH({ AppUtils::AppConfig config(AppUtilsTest::NoFile(), registry); },
                 UtilsTest::AssertText("AllNamesAreUnique(m_options)"));
}

TEST(AppConfigTableTest, AFailedConstructionGivesTheRegistryBack)
{
    AppUtilsTest::ConfigFile bad("LogToCout = maybe\n");
    EXPECT_NE(bad.LoadError(), "<none>");
    // C++ does not run the destructor of an object whose constructor threw, so the registry must
    // be released on that path too. If it were not, the next configuration on the same registry
    // would hit the fatal check for a second live one.
    EXPECT_FALSE(bad.Registry().RawValueFn());
}

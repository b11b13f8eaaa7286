// The brand file as a whole: the fixture loaded completely, each required section, the common
// settings, features, publishing and external applications, and the brand tokens.

#include <memory>
#include <string>

#include <boost/optional/optional_io.hpp>
#include <gtest/gtest.h>

#include "Brand/BrandConfig.h"
#include "Brand/BrandTestHelpers.h"
#include "TestSupport/ErrorText.h"
#include "Utils/IStoragable.h"
#include "Utils/IniFile.h"
#include "Utils/IniFileItem.h"
#include "Utils/JsonNode.h"
#include "Utils/LexicalCast.h"
#include "Utils/UtilsTestHelpers.h"

using Brand::BrandConfig;
using BrandTest::BrandText;
using UtilsTest::AssertText;

namespace
{
    // The alias below gives the death tests their own suite name, since GoogleTest runs suites
    // ending in "DeathTest" before the others.
    class BrandConfigTest : public BrandTest::BrandFileTest
    {
    protected:
        // The message of the ESS exception loading raises, "<none>" when it loads.
        std::string LoadError(const BrandText& text) const
        {
            return TestSupport::ErrorOf([&]() { Load(text); });
        }
    };

    using BrandConfigDeathTest = BrandConfigTest;
}

TEST_F(BrandConfigTest, FixtureLoadsCompletely)
{
    const std::unique_ptr<BrandConfig> config = Load(BrandText::Fixture());

    EXPECT_EQ(config->Publish().m_publishTo, "publish.acme.example");
    // The port is compared as an unsigned number, so loading has already converted the item's
    // text.
    EXPECT_EQ(config->Publish().m_publishToPort, 5081u);
    EXPECT_EQ(config->Features().m_defaultRingtone, "ring1.wav");
    EXPECT_EQ(config->Features().m_defaultVideoProvider, "webcam");

    const Brand::BrandCommon& common = config->GetCommon();
    EXPECT_EQ(common.m_appPath, L"AcmePhone");  // "<ProgramAlias>" substituted
    EXPECT_EQ(common.m_appDataPath, L"AcmePhone");
    EXPECT_EQ(common.m_analyticsId, "UA-1");
    EXPECT_EQ(common.m_defaultBrandId, "");
    EXPECT_EQ(common.m_initialCallingCode, "1");
    EXPECT_EQ(common.m_printerDriverName, Brand::BrandCommon::c_defaultPrinterDriverName);
    EXPECT_EQ(common.m_clientId, "mac-client");  // the macOS pair
    EXPECT_EQ(common.m_clientSecret, "mac-secret");

    EXPECT_EQ(config->GetFeedbackUris(), L"mailto:feedback@acme.example");
    EXPECT_EQ(config->GetFarcallGuideUris(), L"https://acme.example/farcall");
    EXPECT_EQ(config->GetAppUserModelID(), L"AcmePhone for Mac");
    EXPECT_EQ(config->GetBrandNames(), (std::vector<std::string>{"North", "South"}));
    EXPECT_TRUE(config->BrandIsSet());
}

TEST_F(BrandConfigTest, RequiredSectionsAndItems)
{
    // Each round starts from a new fixture with a single section removed, so the message can only
    // name that section.
    for (const char* section : {"Subst", "Publish", "Features", "Common", "Brands"})
        EXPECT_EQ(LoadError(BrandText::Fixture().RemoveSection(section)), std::string("Section not found, name ") + section);

    struct Case
    {
        const char* section;
        const char* key;
    };
    // The pair "Brands", "Brands" removes the item of that name and leaves its section in place,
    // hence "Item not found" and not "Section not found".
    const Case required[] = {{"Publish", "PublishTo"}, {"Publish", "PublishToPort"}, {"Features", "DefaultRingtone"},
                             {"Features", "DefaultVideoProvider"}, {"Brands", "LngList"}, {"Brands", "DefaultBrand"},
                             {"Brands", "Brands"}, {"Brands", "FeedbackUri"}, {"Brands", "FarcallGuideLink"}};
    for (const Case& c : required)
        EXPECT_EQ(LoadError(BrandText::Fixture().Remove(c.section, c.key)), std::string("Item not found, name ") + c.key);

    EXPECT_NE(TestSupport::ErrorOf<Utils::IStoragable::IoError>(
                  [&]() { BrandConfig config(Utils::Utf8ToWstring((m_files.Folder() / "missing.ini").string())); }),
              "<none>");
}

TEST_F(BrandConfigTest, FileLargerThanTheBoundIsRefused)
{
    BrandText text = BrandText::Fixture();
    // The padding value alone is as long as the bound, so together with the rest of the fixture
    // the file must exceed it.
    text.Set("Subst", "Padding", std::string(Brand::c_maxBrandFileBytes, 'x'));
    EXPECT_NE(TestSupport::ErrorOf<Utils::IStoragable::IoError>([&]() { Load(text); }).find("file is too large"),
              std::string::npos);
}

TEST_F(BrandConfigTest, CommonPathsFallBack)
{
    // Without AppPath and AppDataPath both are "<ProgramAlias>" substituted.
    BrandText text = BrandText::Fixture();
    // The text object is changed step by step, and each Load below sees all the changes made so
    // far. An empty AppDataPath counts as not given.
    text.Set("Common", "AppDataPath", "").Set("Common", "InitialCallingCode", "44");
    EXPECT_EQ(Load(text)->GetCommon().m_appDataPath, L"AcmePhone");
    EXPECT_EQ(Load(text)->GetCommon().m_initialCallingCode, "44");

    text.Set("Common", "AppPath", "Own Path");
    // AppDataPath is still empty here, so it follows AppPath. The order is its own value, then
    // AppPath, then "<ProgramAlias>": the same empty item gave "AcmePhone" before AppPath was set.
    EXPECT_EQ(Load(text)->GetCommon().m_appDataPath, L"Own Path");
    text.Set("Common", "AppDataPath", "Own Data");
    // With both items set, neither affects the other.
    EXPECT_EQ(Load(text)->GetCommon().m_appPath, L"Own Path");
    EXPECT_EQ(Load(text)->GetCommon().m_appDataPath, L"Own Data");

    // Without a "ProgramAlias" item the token stays as text.
    EXPECT_EQ(Load(BrandText::Fixture().Remove("Subst", "ProgramAlias"))->GetCommon().m_appPath, L"<ProgramAlias>");
}

TEST_F(BrandConfigDeathTest, CommonIdentifiersMustBeSet)
{
    // The checks end the process instead of throwing, so each load runs in the child process of
    // EXPECT_DEATH and the message is matched against its error output.
    EXPECT_DEATH(Load(BrandText::Fixture().Set("Common", "AnalyticsId", "")),
                 AssertText("AnalyticsId for branding is not set"));
    EXPECT_DEATH(Load(BrandText::Fixture().Remove("Common", "ClientIdMac")), AssertText("!m_clientId.empty()"));
    // With both macOS items gone the message still names the client id, so that check comes before
    // the one for the secret. The secret is reached only when the id is present, as in the last
    // case.
    EXPECT_DEATH(Load(BrandText::Fixture().Remove("Common", "ClientIdMac").Remove("Common", "ClientSecretMac")),
                 AssertText("!m_clientId.empty()"));  // the Windows pair does not count here
    EXPECT_DEATH(Load(BrandText::Fixture().Set("Common", "ClientSecretMac", "")), AssertText("!m_clientSecret.empty()"));
}

TEST_F(BrandConfigTest, FeaturesAndPublishing)
{
    const std::unique_ptr<BrandConfig> config = Load(BrandText::Fixture());
    EXPECT_EQ(config->Features().Get(L"Chat"), boost::optional<bool>(true));  // "t"
    // A listed feature that is off gives false, while a name that is not listed gives boost::none;
    // callers can tell the two apart.
    EXPECT_EQ(config->Features().Get(L"Video"), boost::optional<bool>(false));
    EXPECT_EQ(config->Features().Get(L"Fax"), boost::optional<bool>(true));
    EXPECT_EQ(config->Features().Get(L"Unlisted"), boost::none);
    // This item stands in the same section but is read as text into its own field, so it does not
    // appear among the on/off features.
    EXPECT_EQ(config->Features().Get(L"DefaultRingtone"), boost::none);

    // "yes" is not an accepted bool. The message includes the line of the item, so adding or
    // removing fixture lines before Chat changes the expected 14.
    EXPECT_EQ(TestSupport::ErrorOf<Utils::IniFileItem::ConvertException>(
                  [&]() { Load(BrandText::Fixture().Set("Features", "Chat", "yes")); }),
              "Can't convert item's Chat value yes to bool in line 14");
    // The whole value must be a number: "80a" is refused and not read as 80.
    EXPECT_NE(TestSupport::ErrorOf<BadLexicalCast>([&]() { Load(BrandText::Fixture().Set("Publish", "PublishToPort", "80a")); }),
              "<none>");
}

TEST_F(BrandConfigTest, ExternalApplications)
{
    const std::unique_ptr<BrandConfig> config = Load(BrandText::Fixture());
    const Brand::BrandExternalApps& zoom = config->ExternalApps("Zoom");
    // Stops the test if an entry is missing, since the lookups below use at(), which throws for an
    // unknown key.
    ASSERT_EQ(zoom.size(), 2u);
    const Brand::BrandExternalApp& app = zoom.at(L"ZoomApp");
    EXPECT_EQ(app.m_section, "Zoom");
    EXPECT_EQ(app.m_openUrl, L"zoommtg://open");
    EXPECT_EQ(app.m_clientId, "zoom-id");
    EXPECT_EQ(app.m_url, L"https://zoom.example/mac");  // the macOS members
    EXPECT_EQ(app.m_appName, L"zoom.us");
    EXPECT_EQ(app.m_appPathSecondary, L"");
    // An entry with only "OpenURL": every other field empty.
    const Brand::BrandExternalApp& only = zoom.at(L"OnlyOpen");
    EXPECT_EQ(only.m_openUrl, L"zoommtg://only");
    EXPECT_TRUE(only.m_url.empty() && only.m_appName.empty() && only.m_clientId.empty());

    EXPECT_TRUE(config->ExternalApps("Velumo").empty());   // no section
    EXPECT_TRUE(config->ExternalApps("Pellix").empty());   // empty "Data"
    EXPECT_TRUE(config->ExternalApps("Corvane").empty());

    BrandText withoutData = BrandText::Fixture();
    // The section now exists but has no "Data" item, which counts as no applications, the same as
    // a missing section or an empty "Data".
    withoutData.Set("Velumo", "Other", "1");
    EXPECT_TRUE(Load(withoutData)->ExternalApps("Velumo").empty());
    // The unclosed brace is reported while loading, before ExternalApps is called. Broken JSON is
    // thus an error, unlike empty "Data".
    EXPECT_NE(TestSupport::ErrorOf<Utils::JsonNode::Error>([&]() { Load(BrandText::Fixture().Set("Corvane", "Data", "{")); }),
              "<none>");
}

TEST_F(BrandConfigTest, BrandTokensFollowTheCurrentBrand)
{
    const std::unique_ptr<BrandConfig> config = Load(BrandText::Fixture());
    // Fetched once and used again after the brand changes, so the function must look up the
    // current values at each call and not keep those of the first brand.
    const Brand::SubstFunc subst = config->GetSubstFunc();
    // "Subst" was read before the brand tokens existed; <URLSupport> sorts after <SupportText>, so
    // it is replaced when the text is used.
    EXPECT_EQ(subst(L"<SupportText>"), L"Call https://north.acme.example/support");
    // No brand has been chosen yet, so the tokens show the one selected by loading, with id 7.
    EXPECT_EQ(subst(L"<URLSupport> #<BrandId>"), L"https://north.acme.example/support #7");
    EXPECT_EQ(subst(L"<URLUserGuide>"), L"https://acme.example/guide");

    // The id is 2^33 + 5 and needs more than 32 bits; cut to 32 bits it would become 5. The
    // country name is empty, so the id alone selects the brand.
    config->SetBrandByIdOrCountryName(8589934597LL, "");
    EXPECT_EQ(subst(L"<URLSupport> #<BrandId>"), L"https://south.acme.example/support #8589934597");
    EXPECT_EQ(config->SubstitutionStrings().at(L"<BrandId>"), L"8589934597");

    const Brand::SubstTrFunc translated = config->GetSubstTrFunc();
    // The translator receives the token's value, "Acme Corp", and not the token itself. For any
    // other input it returns an empty string, so "Acme AG" shows that the value was looked up
    // first and then translated.
    EXPECT_EQ(translated(L"<CompanyName>", [](const std::wstring& v) { return v == L"Acme Corp" ? L"Acme AG" : L""; }),
              L"Acme AG");
}

// Brands: the current and the default brand, per-brand keys falling back to "Brands", look-ups by
// name, id and country, selecting another brand, and the refusals of the brand list.

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Brand/BrandConfig.h"
#include "Brand/BrandTestHelpers.h"
#include "TestSupport/ErrorText.h"
#include "Utils/LexicalCast.h"
#include "Utils/UtilsTestHelpers.h"

using Brand::BrandConfig;
using BrandTest::BrandText;
using UtilsTest::AssertText;

namespace
{
    class BrandItemsTest : public BrandTest::BrandFileTest
    {
    protected:
        // The fixture with a third brand, West, that has no section of its own.
        static BrandText ThreeBrands() { return BrandText::Fixture().Set("Brands", "Brands", "North;South;West"); }
    };

    using BrandItemsDeathTest = BrandItemsTest;
}

TEST_F(BrandItemsTest, FirstListedBrandIsCurrentAndKeysFallBackToBrands)
{
    const std::unique_ptr<BrandConfig> config = Load(ThreeBrands());
    EXPECT_EQ(config->GetBrand().m_name, "North");  // not DefaultBrand
    EXPECT_EQ(config->GetBrand("South").m_name, "South");

    // North sets a few keys, West none: the rest come from "Brands".
    const Brand::BrandItem& north = config->GetBrand("North");
    const Brand::BrandItem& west = config->GetBrand("West");
    EXPECT_EQ(north.m_countryName, "Norway");
    EXPECT_EQ(north.m_uriScheme, "acme-north");
    EXPECT_EQ(north.m_urlSupport, "https://north.acme.example/support");
    EXPECT_EQ(north.m_urlUserGuide, "https://acme.example/guide");
    EXPECT_EQ(west.m_countryName, "Nowhere");
    EXPECT_EQ(west.m_brandId, 1);
    EXPECT_EQ(west.m_urlPlatformServer, "main=https://platform.acme.example");
    EXPECT_EQ(west.m_urlCtaJsonUpdate, "https://acme.example/cta.json");
    EXPECT_EQ(west.m_urlForgotPassword, "https://acme.example/forgot");
    EXPECT_EQ(west.m_urlUpdateServer, "https://update.acme.example");
    EXPECT_EQ(west.m_redirectUri, "acme://redirect");
    EXPECT_EQ(west.m_serviceWebUserSettings, "settings");
    EXPECT_EQ(west.m_serviceWebPhoneSystem, "phones");
    EXPECT_EQ(west.m_dataCollectionPath, "/var/collect");
    EXPECT_EQ(west.m_defaultBrand, "South");
    EXPECT_TRUE(west.m_syncLanguages && west.m_emergencyAlert && west.m_bvAppAvailable);
    EXPECT_FALSE(west.m_hasOldFaxTemplates || west.m_dataCollectionEnabled);
    EXPECT_EQ(west.m_languages.m_languages.size(), 2u);

    // The current brand's languages; South has a list of its own.
    EXPECT_EQ(config->GetLanguages().m_default, L"en");
    EXPECT_EQ(config->GetBrand("South").m_languages.m_default, L"es");
    EXPECT_EQ(config->GetUriSchemes(), (std::vector<std::wstring>{L"acme", L"acme-north"}));
}

TEST_F(BrandItemsTest, LookupsByIdAndCountry)
{
    // West shares South's country; North is the default brand.
    const std::unique_ptr<BrandConfig> config =
        Load(ThreeBrands().Set("West", "CountryName", "Chile").Set("Brands", "DefaultBrand", "North"));
    EXPECT_EQ(config->GetBrandByCountry("Chile").m_name, "West");   // the later in name order
    EXPECT_EQ(config->GetBrandByCountry("Mars").m_name, "North");   // none: the default brand

    // Ids are 64-bit: South's id is 2^33 + 5, whose low 32 bits would be 5.
    config->SetBrandByIdOrCountryName(8589934597LL, "Norway");
    EXPECT_EQ(config->GetBrand().m_name, "South");
    config->SetBrandByIdOrCountryName(boost::none, "Chile");  // two brands: the default
    EXPECT_EQ(config->GetBrand().m_name, "North");
    config->SetBrandByIdOrCountryName(1LL, "");  // West has the id of "Brands"
    EXPECT_EQ(config->GetBrand().m_name, "West");
    config->SetBrandByIdOrCountryName(5LL, "Norway");  // no brand has 5: the country decides
    EXPECT_EQ(config->GetBrand().m_name, "North");
    config->SetBrandByIdOrCountryName(5LL, "Chile");  // nor one country: the default
    EXPECT_EQ(config->GetBrand().m_name, "North");
}

TEST_F(BrandItemsTest, LookupsOfTheBrandList)
{
    Brand::BrandItems items;
    items.m_commonLanguages = Brand::BrandLanguages(
        R"({"languages": [{"name": "English", "code": "en", "layout": "us"}, {"name": "Deutsch", "code": "de", "layout": "de"}], "default": "en"})");
    // West shares North's country, East has one of its own; South is the default.
    items.Load(*BrandTest::ParseIni(BrandText::Fixture()
                                        .Set("Brands", "Brands", "North;South;West;East")
                                        .Set("West", "CountryName", "Norway")
                                        .Set("East", "CountryName", "Peru")
                                        .Lines()));

    EXPECT_EQ(items.CurrentBrand()->m_name, "North");
    EXPECT_EQ(items.GetDefaultBrand().m_name, "South");
    EXPECT_EQ(items.GetBrandNameByCountry("Peru"), "East");
    EXPECT_EQ(items.GetBrandNameByCountry("Norway"), "South");  // two brands: the default's name
    EXPECT_EQ(items.GetBrandNameByCountry("Mars"), "South");
    EXPECT_EQ(items.GetBrandNameById(8589934597LL), "South");
    EXPECT_EQ(items.GetBrandNameById(5), "");
    EXPECT_EQ(items.GetBrandNameById(1), "East");  // West has 1 too: the first in name order
    ASSERT_TRUE(items.GetBrand(Brand::BrandId(7)));
    EXPECT_EQ(items.GetBrand(Brand::BrandId(7))->m_name, "North");
    EXPECT_EQ(items.GetBrand(Brand::BrandId(1))->m_name, "West");  // East has 1 too: the later in name order
    EXPECT_FALSE(items.GetBrand(Brand::BrandId(5)));

    // A repeated name loads once more into the same entry; the name list keeps both.
    items.Load(*BrandTest::ParseIni(BrandText::Fixture().Set("Brands", "Brands", ";North;;South;North;").Lines()));
    EXPECT_EQ(items.BrandNames(), (std::vector<std::string>{"North", "South", "North"}));
    EXPECT_EQ(items.CurrentBrand()->m_name, "North");
}

TEST_F(BrandItemsTest, BrandListRefusals)
{
    EXPECT_EQ(TestSupport::ErrorOf<Brand::BrandNotFound>(
                  [&]() { Load(BrandText::Fixture().Set("Brands", "DefaultBrand", "East")); }),
              "Brand not found in brands: East");
    EXPECT_NE(TestSupport::ErrorOf<BadLexicalCast>([&]() { Load(BrandText::Fixture().Set("South", "BrandId", "12ab")); }),
              "<none>");
    EXPECT_NE(TestSupport::ErrorOf<Utils::IniFileItem::ConvertException>(
                  [&]() { Load(BrandText::Fixture().Set("North", "SyncLanguages", "maybe")); }),
              "<none>");

    // Many brand names over long defaults: every brand copies them.
    BrandText many = BrandText::Fixture().Set("Brands", "URLSupport", std::string(600 * 1024, 's'));
    std::string names;
    for (int i = 0; i < 40; ++i)
        names += "B" + std::to_string(i) + ";";
    many.Set("Brands", "Brands", names).Set("Brands", "DefaultBrand", "B0");
    EXPECT_EQ(TestSupport::ErrorOf<Brand::BrandsTooLarge>([&]() { Load(many); }), "Brands take more than 16777216 bytes");
}

TEST_F(BrandItemsDeathTest, BrandListFatalChecks)
{
    EXPECT_DEATH(Load(BrandText::Fixture().Set("Brands", "Brands", ";;")), AssertText("No brands were specified."));
    EXPECT_DEATH(Load(BrandText::Fixture().Set("Brands", "DefaultBrand", "")), AssertText("!m_defaultBrandName.empty()"));
    EXPECT_DEATH(Load(BrandText::Fixture().Remove("Brands", "RedirectUri")), AssertText("Brand item not found: RedirectUri"));
    // North's list has three languages, the common one two.
    EXPECT_DEATH(Load(BrandText::Fixture().Set(
                     "North", "LngList",
                     R"({"languages": [{"name": "a", "code": "a", "layout": "a"}, {"name": "b", "code": "b", "layout": "b"}, {"name": "c", "code": "c", "layout": "c"}], "default": "a"})")),
                 AssertText("m_languages.m_languages.size() <= defaultLanguagesSize && "
                            "\"Region langList must be subarray of common langList\""));
    const std::unique_ptr<BrandConfig> config = Load(BrandText::Fixture());
    EXPECT_DEATH(config->GetBrand("East"), AssertText("Brand not found in brands: East"));
}

// Substitution on some threads while another selects brands: every text is one brand's whole.
TEST_F(BrandItemsTest, SubstitutionWhileTheBrandChanges)
{
    const std::unique_ptr<BrandConfig> config = Load(BrandText::Fixture());
    const Brand::SubstFunc subst = config->GetSubstFunc();
    const std::wstring north = L"https://north.acme.example/support 7";
    const std::wstring south = L"https://south.acme.example/support 8589934597";

    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t)
        readers.emplace_back([&]() {
            for (int i = 0; i < 2000; ++i)
            {
                const std::wstring text = subst(L"<URLSupport> <BrandId>");
                if (text != north && text != south)
                    ++wrong;
                config->GetBrand().m_name.size();
            }
        });
    for (int i = 0; i < 2000; ++i)
        config->SetBrandByIdOrCountryName(boost::none, i % 2 == 0 ? "Chile" : "Norway");
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(wrong.load(), 0);
}

#pragma once
// Brand::BrandItems: every brand of the brand file, the default brand's name, the common language
// list and the current brand. No lock of its own: the brand configuration holds its mutex around
// every call. Brands are never removed after loading, so references to them stay valid.

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "Brand/BrandItem.h"
#include "Brand/BrandLanguages.h"
#include "ESS/ErrorsSubsystem.h"

namespace Brand
{
    // A default brand that is not one of the listed brands.
    ESS_TYPEDEF(BrandNotFound);
    // Brands whose values together exceed c_maxBrandsBytes.
    ESS_TYPEDEF(BrandsTooLarge);

    // Every brand copies the values it takes from "Brands": a bound on all of them together keeps
    // a long list of names over long defaults from filling the memory.
    constexpr std::size_t c_maxBrandsBytes = 16 * 1024 * 1024;

    class BrandItems
    {
    public:
        // Reads "Brands" and every brand it lists; the first listed brand becomes current. Raises
        // SectionNotFound / ItemNotFound ("DefaultBrand", "Brands"), BrandNotFound when
        // "DefaultBrand" names no listed brand ("Brand not found in brands: " name),
        // BrandsTooLarge, and what BrandItem::Load raises. Fatal: an empty "DefaultBrand" ("!m_defaultBrandName.empty()"),
        // no brand names ("No brands were specified.").
        void Load(const Utils::IniFile& file);

        // Make the brand current; a name that is no brand is fatal ("Brand not found in brands: ").
        void Set(const std::string& name);
        void SetBrand(const std::string& name) { Set(name); }

        const BrandItem& GetDefaultBrand() const { return GetBrand(m_defaultBrandName); }
        // Fatal for a name that is no brand ("Brand not found in brands: ").
        const BrandItem& GetBrand(const std::string& name) const;
        // The brand with that id (the last in name order when several have it); empty when none.
        boost::shared_ptr<const BrandItem> GetBrand(BrandId id) const;
        // The brand of the country (the last in name order), else the default brand.
        const BrandItem& GetBrandByCountry(const std::string& country) const;
        // The name of the one brand of the country, else (none or several) the default brand's.
        std::string GetBrandNameByCountry(const std::string& country) const;
        // The name of the first brand in name order with that id; empty when none has it.
        std::string GetBrandNameById(BrandId id) const;
        // The brands' URI schemes as wide text, sorted, without repeats.
        std::vector<std::wstring> GetUriSchemes() const;

        const BrandItem* CurrentBrand() const { return m_pCurBrand; }
        // In the order of the "Brands" key, repeats kept.
        const std::vector<std::string>& BrandNames() const { return m_brandNames; }
        const std::string& DefaultBrandName() const { return m_defaultBrandName; }

        BrandLanguages m_commonLanguages;  // filled by the configuration before Load

    private:
        const BrandItem* m_pCurBrand = nullptr;  // not owning
        std::map<std::string, boost::shared_ptr<BrandItem>> m_brands;
        std::vector<std::string> m_brandNames;
        std::string m_defaultBrandName;
    };
}

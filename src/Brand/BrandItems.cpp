/*
 * Loads the listed brands into a map keyed by name and answers look-ups by name, id or country.
 * Load has to run first: it fills the map and the default name that the country look-ups fall back
 * on, then picks the current brand through Set. The id and country look-ups walk the map in name
 * order, so when several brands match, the result depends on whether the walk stops early.
 */
#include "Brand/BrandItems.h"

#include <set>

#include "Brand/BrandConstants.h"
#include "Utils/IniFile.h"
#include "Utils/StringHelpers.h"
#include "Utils/StringUtils.h"

namespace Brand
{
    void BrandItems::Load(const Utils::IniFile& file)
    {
        // Reset before the map is cleared, because it points at an item the map holds; if loading
        // raises later on, no brand is current.
        m_pCurBrand = nullptr;
        m_brands.clear();
        m_brandNames.clear();

        const Utils::IniFileSection& brands = file[Constants::c_sectionBrands];
        m_defaultBrandName = brands.Item(Constants::c_valueDefaultBrand).m_value;
        ESS_ASSERT(!m_defaultBrandName.empty());

        Utils::Split(m_brandNames, brands.Item(Constants::c_valueBrands).m_value, std::string(";"), false);
        if (m_brandNames.empty())
            ESS_HALT("No brands were specified.");

        std::size_t bytes = 0;
        for (const std::string& name : m_brandNames)
        {
            auto item = boost::shared_ptr<BrandItem>(new BrandItem());
            // A name listed twice is loaded and counted twice, and its later item replaces the
            // earlier one in the map. A total of exactly 16777216 bytes still passes.
            bytes += item->Load(file, name, m_commonLanguages.m_languages.size());
            if (bytes > c_maxBrandsBytes)
                ESS_THROW(BrandsTooLarge, "Brands take more than " + std::to_string(c_maxBrandsBytes) + " bytes");
            m_brands[name] = item;
        }

        // Refused here rather than at the first look-up of the default brand.
        if (m_brands.count(m_defaultBrandName) == 0)
            ESS_THROW(BrandNotFound, "Brand not found in brands: " + m_defaultBrandName);

        Set(m_brandNames.front());
    }

    void BrandItems::Set(const std::string& name)
    {
        const auto it = m_brands.find(name);
        if (it == m_brands.end())
            ESS_HALT("Brand not found in brands: " + name);
        m_pCurBrand = it->second.get();
        ESS_ASSERT(m_pCurBrand != 0);
    }

    const BrandItem& BrandItems::GetBrand(const std::string& name) const
    {
        const auto it = m_brands.find(name);
        if (it == m_brands.end())
            ESS_HALT("Brand not found in brands: " + name);
        ESS_ASSERT(it->second.get() != 0);
        return *it->second;
    }

    boost::shared_ptr<const BrandItem> BrandItems::GetBrand(BrandId id) const
    {
        boost::shared_ptr<const BrandItem> found;
        // There is no early exit, so a later match overwrites an earlier one: if "a" and "b" share
        // an id, this gives "b" while GetBrandNameById returns "a".
        for (const auto& entry : m_brands)
            if (entry.second->m_brandId == id)
                found = entry.second;
        return found;
    }

    const BrandItem& BrandItems::GetBrandByCountry(const std::string& country) const
    {
        const BrandItem* found = nullptr;
        for (const auto& entry : m_brands)
            if (entry.second->m_countryName == country)
                found = entry.second.get();
        return found != nullptr ? *found : GetDefaultBrand();
    }

    std::string BrandItems::GetBrandNameByCountry(const std::string& country) const
    {
        const std::string* found = nullptr;
        // The count tells one match from several: two brands of one country give the default name
        // here, while GetBrandByCountry gives the later brand.
        int count = 0;
        for (const auto& entry : m_brands)
        {
            if (entry.second->m_countryName != country)
                continue;
            found = &entry.first;
            ++count;
        }
        return count == 1 ? *found : m_defaultBrandName;
    }

    std::string BrandItems::GetBrandNameById(BrandId id) const
    {
        for (const auto& entry : m_brands)
            if (entry.second->m_brandId == id)
                return entry.first;
        return {};
    }

    std::vector<std::wstring> BrandItems::GetUriSchemes() const
    {
        std::set<std::wstring> schemes;
        for (const auto& entry : m_brands)
            schemes.insert(Utils::Utf8ToWstring(entry.second->m_uriScheme));
        return {schemes.begin(), schemes.end()};
    }
}

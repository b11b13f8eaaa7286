/*
 * Fills one brand's fields by looking up each key in the brand's own section and then in the
 * shared "Brands" section. The address keys are kept in one table of member pointers, which drives
 * both the reading in Load and the export in GetURLsMap, so the two cover the same keys.
 */
#include "Brand/BrandItem.h"

#include "Brand/BrandConstants.h"
#include "Utils/IniFile.h"
#include "Utils/LexicalCast.h"

namespace Brand
{
    // Presence decides, not content: a key that the brand's section lists with an empty value
    // hides the one in "Brands". A brand without a section of its own takes everything from
    // "Brands".
    const Utils::IniFileItem& BrandItem::GetBrandItem(const Utils::IniFile& file, const std::string& section,
                                                      const std::string& key)
    {
        if (const Utils::IniFileSection* own = file.SectionByName(section))
            if (const Utils::IniFileItem* item = own->FindItem(key))
                return *item;
        // The index raises SectionNotFound when "Brands" itself is missing, while a key absent
        // from it ends in the halt below.
        const Utils::IniFileItem* item = file[Constants::c_sectionBrands].FindItem(key);
        if (item == nullptr)
            ESS_HALT("Brand item not found: " + key);
        return *item;
    }

    std::string BrandItem::GetBrandItemStr(const Utils::IniFile& file, const std::string& section,
                                           const std::string& key)
    {
        return GetBrandItem(file, section, key).m_value;
    }

    // An address added here is read and exported without further code, but its key then has to
    // exist in the brand's section or in "Brands", or Load halts. The table is built on the first
    // call and shared afterwards.
    const BrandItem::UrlMembers& BrandItem::UrlFields()
    {
        static const UrlMembers g_fields = {
            {"URLCtaJsonUpdate", &BrandItem::m_urlCtaJsonUpdate},
            {"URLForgotPassword", &BrandItem::m_urlForgotPassword},
            {"URLPlatformServer", &BrandItem::m_urlPlatformServer},
            {"URLSupport", &BrandItem::m_urlSupport},
            {"URLUpdateServer", &BrandItem::m_urlUpdateServer},
            {"URLUserGuide", &BrandItem::m_urlUserGuide},
        };
        return g_fields;
    }

    std::map<std::string, std::string> BrandItem::GetURLsMap(const BrandItem& item)
    {
        std::map<std::string, std::string> urls;
        for (const auto& [key, member] : UrlFields())
            urls.emplace(key, item.*member);
        return urls;
    }

    std::size_t BrandItem::Load(const Utils::IniFile& file, const std::string& name, std::size_t defaultLanguagesSize)
    {
        // The count starts with the name and grows only through str; values read as flags are not
        // included. A brand "US" with the scheme "abc" stands at 5 after that key.
        std::size_t bytes = name.size();
        const auto str = [&](const char* key) {
            const std::string& value = GetBrandItem(file, name, key).m_value;
            bytes += value.size();
            return value;
        };
        const auto flag = [&](const char* key) { return GetBrandItem(file, name, key).AsBool(); };

        m_name = name;
        m_uriScheme = str("URIScheme");
        m_syncLanguages = flag("SyncLanguages");
        m_serviceWebUserSettings = str("ServiceWebUserSettings");
        m_serviceWebPhoneSystem = str("ServiceWebPhoneSystem");
        m_hasOldFaxTemplates = flag("HasOldFaxTemplates");
        m_emergencyAlert = flag("EmergencyAlert");
        m_countryName = str("CountryName");
        m_defaultBrand = str("DefaultBrand");
        m_dataCollectionEnabled = flag("DataCollectionEnabled");
        m_dataCollectionPath = str("DataCollectionPath");

        // With a common list of three languages, a brand list of four halts and one of three
        // passes. The brand's list is a string item, so its text is also part of the byte count.
        m_languages = BrandLanguages(str(Constants::c_valueLngList));
        if (m_languages.m_languages.size() > defaultLanguagesSize)
            ESS_HALT("m_languages.m_languages.size() <= defaultLanguagesSize && "
                     "\"Region langList must be subarray of common langList\"");

        // Text that is not a whole number raises BadLexicalCast here, with the fields above
        // already changed, so the object is only partly filled after an exception.
        m_brandId = LexicalCast<BrandId>(str("BrandId"));
        m_redirectUri = str("RedirectUri");
        m_bvAppAvailable = flag("BVAppAvailable");
        // Goes through str like the other texts, so each address adds to the count and may come
        // from either section.
        for (const auto& [key, member] : UrlFields())
            this->*member = str(key.c_str());
        return bytes;
    }
}

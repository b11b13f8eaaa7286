#pragma once
// Brand::BrandItem: the settings of one brand (a regional variant of the product). Each key is
// read from the brand's own section, else from "Brands", the default of every brand. A value
// after loading.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "Brand/BrandLanguages.h"

namespace Utils { class IniFile; class IniFileItem; }

namespace Brand
{
    using BrandId = std::int64_t;

    class BrandItem
    {
    public:
        // Fills the brand 'name'. Raises what the readers raise (ItemNotFound for a missing
        // "Brands" section's item lookups, ConvertException, BadLexicalCast, the language list's
        // errors); fatal: a key in neither section ("Brand item not found: " key), a language list
        // longer than the common one (only the counts are compared). Returns the bytes of the
        // values read.
        std::size_t Load(const Utils::IniFile& file, const std::string& name, std::size_t defaultLanguagesSize);

        // The item of 'key' from 'section' when it has it, else from "Brands" (which must exist).
        static const Utils::IniFileItem& GetBrandItem(const Utils::IniFile& file, const std::string& section,
                                                      const std::string& key);
        static std::string GetBrandItemStr(const Utils::IniFile& file, const std::string& section,
                                           const std::string& key);

        // The six address keys and the brand's address fields, by key.
        using UrlMembers = std::map<std::string, std::string BrandItem::*>;
        static const UrlMembers& UrlFields();
        // The six addresses of the brand, by key ("URLCtaJsonUpdate" ... "URLUserGuide").
        static std::map<std::string, std::string> GetURLsMap(const BrandItem& item);

        std::string m_urlPlatformServer;
        bool m_syncLanguages = false;
        bool m_dataCollectionEnabled = false;
        std::string m_dataCollectionPath;  // UTF-8
        std::string m_name;
        std::string m_countryName;
        std::string m_defaultBrand;
        std::string m_urlSupport;
        std::string m_urlForgotPassword;
        std::string m_urlUserGuide;
        std::string m_urlUpdateServer;
        std::string m_urlCtaJsonUpdate;
        std::string m_uriScheme;  // UTF-8
        BrandId m_brandId = 0;
        std::string m_redirectUri;
        std::string m_serviceWebUserSettings;
        std::string m_serviceWebPhoneSystem;
        BrandLanguages m_languages;
        bool m_hasOldFaxTemplates = false;
        bool m_emergencyAlert = false;
        bool m_bvAppAvailable = false;
    };
}

/*
 * Reads every key of the "Features" section as a switch, apart from two that hold text and go into
 * fields of their own. Lookups then work on the map, which LoadFeatureToMap can extend or override
 * from another section.
 */
#include "Brand/BrandFeatures.h"

#include "Brand/BrandConstants.h"
#include "Utils/IniFile.h"
#include "Utils/StringUtils.h"

namespace Brand
{
    namespace
    {
        const char* const c_defaultRingtone = "DefaultRingtone";
        const char* const c_defaultVideoProvider = "DefaultVideoProvider";
    }

    void BrandFeatures::Load(const Utils::IniFile& file)
    {
        const Utils::IniFileSection& section = file[Constants::c_sectionFeatures];
        for (std::size_t i = 0; i < section.m_items.Size(); ++i)
        {
            const Utils::IniFileItem& item = *section.m_items[i];
            // These two hold text, and converting it to a boolean would raise ConvertException.
            if (item.m_name == c_defaultRingtone || item.m_name == c_defaultVideoProvider)
                continue;
            m_features[Utils::LocaleStringToUnicode(item.m_name)] = item.AsBool();
        }
        // Both are looked up after the loop, so a missing one raises ItemNotFound when the
        // switches are already in the map.
        m_defaultRingtone = section.Item(c_defaultRingtone).m_value;
        m_defaultVideoProvider = section.Item(c_defaultVideoProvider).m_value;
    }

    // The empty result keeps "not listed" apart from "listed and off", which a plain bool would
    // merge.
    boost::optional<bool> BrandFeatures::Get(const std::wstring& name) const
    {
        const auto it = m_features.find(name);
        if (it == m_features.end())
            return boost::none;
        return it->second;
    }

    void BrandFeatures::LoadFeatureToMap(const Utils::IniFileSection& section, const std::string& key,
                                         bool defaultValue)
    {
        const Utils::IniFileItem* item = section.FindItem(key);
        // A listed switch wins over the default, so an "off" in the section is stored as false
        // even when defaultValue is true. An entry already in the map under this key is
        // overwritten.
        m_features[Utils::LocaleStringToUnicode(key)] = item != nullptr ? item->AsBool() : defaultValue;
    }
}

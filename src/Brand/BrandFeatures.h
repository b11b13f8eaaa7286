#pragma once
// The brand file's "Features" section: one on/off switch per key, and the two default providers.
// Read once by the brand configuration; a value afterwards.

#include <map>
#include <string>

#include <boost/optional/optional.hpp>

namespace Utils { class IniFile; class IniFileSection; }

namespace Brand
{
    class BrandFeatures
    {
    public:
        // No "Features": SectionNotFound; a switch that is not a boolean word: ConvertException;
        // no "DefaultRingtone" or "DefaultVideoProvider": ItemNotFound.
        void Load(const Utils::IniFile& file);

        // Empty when the file does not list the feature.
        boost::optional<bool> Get(const std::wstring& name) const;

        // The switch of 'key' in 'section', or 'defaultValue' when the section lacks it.
        void LoadFeatureToMap(const Utils::IniFileSection& section, const std::string& key, bool defaultValue);

        std::map<std::wstring, bool> m_features;  // by the key in locale text
        std::string m_defaultRingtone;
        std::string m_defaultVideoProvider;
    };
}

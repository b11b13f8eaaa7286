#pragma once
// Brand::BrandLanguages: the user-interface languages a product offers, read from the JSON text of
// a "LngList" key: {"languages": [{"name", "code", "layout"}, ...], "default": code}. A value;
// not changed after construction.

#include <map>
#include <string>

#include "ESS/ErrorsSubsystem.h"

namespace Brand
{
    class BrandLanguages
    {
    public:
        ESS_TYPEDEF(NotUtf8);

        struct BrandLanguage
        {
            std::wstring m_name;
            std::wstring m_layout;
        };

        BrandLanguages() = default;
        // The text is UTF-8 (else NotUtf8); malformed JSON and missing members raise
        // Utils::JsonNode::Error. Fatal, in this order: no language, a default that no language
        // has, an empty default. The first language of a code wins.
        explicit BrandLanguages(const std::string& json);

        std::map<std::wstring, BrandLanguage> m_languages;  // by code
        std::wstring m_default;
    };
}

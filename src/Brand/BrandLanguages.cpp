/*
 * Turns the JSON text into a map of languages by code and checks the default against it. The text
 * is decoded strictly first, so the parser sees only wide text from valid UTF-8.
 */
#include "Brand/BrandLanguages.h"

#include "Utils/JsonNode.h"
#include "Utils/StringUtils.h"

namespace Brand
{
    BrandLanguages::BrandLanguages(const std::string& json)
    {
        std::wstring text;
        if (!Utils::Utf8ToWstringStrict(json, text))
            ESS_THROW(NotUtf8, "Language list is not valid UTF-8");

        const Utils::JsonNode root(text);
        const Utils::JsonNode& languages = root[L"languages"];
        m_default = root[L"default"].AsString();

        const std::size_t lngCount = languages.SubNodesCount();
        if (lngCount == 0)
            ESS_HALT("lngCount > 0 && \"No language in node `languages`\"");

        bool defaultOk = false;
        for (std::size_t i = 0; i < lngCount; ++i)
        {
            const Utils::JsonNode& language = languages[i];
            const std::wstring name = language[L"name"].AsString();
            const std::wstring code = language[L"code"].AsString();
            const std::wstring layout = language[L"layout"].AsString();
            // Compared for repeated codes too, although emplace then keeps the entry already
            // there.
            defaultOk = defaultOk || code == m_default;
            m_languages.emplace(code, BrandLanguage{name, layout});
        }
        if (!defaultOk)
            ESS_HALT("defaultOk && \"invalid default data in node `languages`\"");
        // Still reachable after the check above: an empty default matches a language whose code is
        // empty too.
        if (m_default.empty())
            ESS_HALT("!m_default.empty() && \"default code not found in node `languages`\"");
    }
}

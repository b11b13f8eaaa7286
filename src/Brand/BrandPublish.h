#pragma once
// The brand file's "Publish" section: where the product publishes. A value after loading.

#include <cstdint>
#include <string>

namespace Utils { class IniFile; }

namespace Brand
{
    class BrandPublish
    {
    public:
        // "Publish" with "PublishTo" and "PublishToPort" (an unsigned 32-bit number, else
        // BadLexicalCast) must be there (SectionNotFound, ItemNotFound).
        void Load(const Utils::IniFile& file);

        std::string m_publishTo;
        std::uint32_t m_publishToPort = 5080;
    };
}

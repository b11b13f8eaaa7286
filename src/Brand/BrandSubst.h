#pragma once
// Brand::BrandSubst: the brand's tokens ("<" key ">") and their values, and the replacement of
// the tokens in a text (Utils::SubstituteStrings rules: tokens in ascending order, a replacement
// never searched again for its own token, unknown tokens left as text).
//
// Loaded from the brand file's "Subst" section plus "<OS>". No lock of its own: the brand
// configuration guards its tables and passes its mutex to Process. Texts are bounded as
// Utils::SubstituteOneString says (SubstitutionTooLong).

#include <cstddef>
#include <string>

#include "Platform/PlatformMutex.h"
#include "Utils/StringSubst.h"

namespace Utils { class IniFile; }

namespace Brand
{
    class BrandSubst
    {
    public:
        // Empties the table, adds "<OS>", then every item of "Subst" in file order, each value
        // substituted with the tokens above it. No "Subst" section: Utils::IniFile::SectionNotFound.
        void Load(const Utils::IniFile& file);
        void Clear();

        // "<OS>": "Mac" on macOS, "Windows" on Windows; fatal "Unknown OS type." elsewhere.
        void AddOSSubst();
        // Every item of the section (which must exist), in file order.
        void LoadSubstSec(const Utils::IniFile& file, const std::string& section, bool substituteValues);

        // Sets the token of 'key' (replacing an earlier value). With substituteValues a value
        // holding "<" is first substituted with the table as it stands. Narrow texts are in the
        // locale's encoding.
        void AddSubst(const std::string& key, const std::string& value, bool substituteValues);
        void AddSubst(const std::wstring& key, const std::wstring& value, bool substituteValues);

        // The text with its tokens replaced; a text without "<" comes back at once, untranslated.
        std::wstring Process(const std::wstring& text, const Utils::SubstTranslateFn& translate) const;
        // The same under 'mutex'.
        std::wstring Process(Platform::RecursiveMutex& mutex, const std::wstring& text,
                             const Utils::SubstTranslateFn& translate) const;

        const Utils::SubstTable& SubstitutionStrings() const { return m_table; }

    private:
        Utils::SubstTable::const_iterator FirstOccurring(const std::wstring& text,
                                                         Utils::SubstTable::const_iterator from) const;

        Utils::SubstTable m_table;
        std::size_t m_maxTokenLength = 0;
    };
}

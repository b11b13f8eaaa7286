#include "Brand/BrandSubst.h"

#include <algorithm>
#include <mutex>

#include "Brand/BrandConstants.h"
#include "Platform/OsVersion.h"
#include "Utils/IniFile.h"
#include "Utils/StringUtils.h"

namespace Brand
{
    namespace
    {
        std::size_t CommonPrefix(const std::wstring& a, const std::wstring& b)
        {
            const std::size_t n = std::min(a.size(), b.size());
            return static_cast<std::size_t>(std::mismatch(a.begin(), a.begin() + n, b.begin()).first - a.begin());
        }
    }

    void BrandSubst::Load(const Utils::IniFile& file)
    {
        Clear();
        AddOSSubst();
        LoadSubstSec(file, Constants::c_sectionSubst, true);
    }

    void BrandSubst::Clear()
    {
        m_table.clear();
        m_maxTokenLength = 0;
    }

    void BrandSubst::AddOSSubst()
    {
        const Platform::OsVersion os;
        if (os.IsOSX())
            AddSubst(std::wstring(L"OS"), std::wstring(L"Mac"), false);
        else if (os.IsOSWin())
            AddSubst(std::wstring(L"OS"), std::wstring(L"Windows"), false);
        else
            ESS_HALT("Unknown OS type.");
    }

    void BrandSubst::LoadSubstSec(const Utils::IniFile& file, const std::string& section, bool substituteValues)
    {
        const Utils::IniFileSection& items = file[section];
        for (std::size_t i = 0; i < items.m_items.Size(); ++i)
            AddSubst(items.m_items[i]->m_name, items.m_items[i]->m_value, substituteValues);
    }

    void BrandSubst::AddSubst(const std::string& key, const std::string& value, bool substituteValues)
    {
        AddSubst(Utils::LocaleStringToUnicode(key), Utils::LocaleStringToUnicode(value), substituteValues);
    }

    void BrandSubst::AddSubst(const std::wstring& key, const std::wstring& value, bool substituteValues)
    {
        const std::wstring token = L"<" + key + L">";
        m_table[token] = substituteValues ? Process(value, Utils::SubstTranslateFn()) : value;
        m_maxTokenLength = std::max(m_maxTokenLength, token.size());
    }

    std::wstring BrandSubst::Process(const std::wstring& text, const Utils::SubstTranslateFn& translate) const
    {
        if (text.find(L'<') == std::wstring::npos)
            return text;
        // The translation is asked about every entry, so the whole table is walked.
        if (translate)
            return Utils::SubstituteStrings(text, m_table, translate);

        // An entry whose token does not occur changes nothing: go from one occurring token to the
        // next in table order, which is what walking the whole table does, without its cost.
        std::wstring result = text;
        for (auto it = FirstOccurring(result, m_table.begin()); it != m_table.end();
             it = FirstOccurring(result, std::next(it)))
            result = Utils::SubstituteOneString(result, it->first, it->second);
        return result;
    }

    std::wstring BrandSubst::Process(Platform::RecursiveMutex& mutex, const std::wstring& text,
                                     const Utils::SubstTranslateFn& translate) const
    {
        std::lock_guard<Platform::RecursiveMutex> lock(mutex);
        return Process(text, translate);
    }

    // The smallest token at or after 'from' that occurs in the text. Every token begins with "<",
    // so only those positions are tried; at each, the tokens that start the rest of the text are
    // found by stepping down the table: the last token not above the candidate text either starts
    // it, or shares a prefix with it that bounds any shorter token that can.
    Utils::SubstTable::const_iterator BrandSubst::FirstOccurring(const std::wstring& text,
                                                                 Utils::SubstTable::const_iterator from) const
    {
        const auto end = m_table.end();
        if (from == end)
            return end;
        auto best = end;
        for (std::size_t pos = text.find(L'<'); pos != std::wstring::npos; pos = text.find(L'<', pos + 1))
        {
            std::wstring candidate = text.substr(pos, m_maxTokenLength);
            while (!candidate.empty())
            {
                auto it = m_table.upper_bound(candidate);
                if (it == m_table.begin())
                    break;
                --it;
                const std::size_t common = CommonPrefix(it->first, candidate);
                if (common < it->first.size())
                {
                    candidate.resize(common);
                    continue;
                }
                // A token starts here; the shorter ones that may too sort before it.
                if (it->first < from->first)
                    break;
                if (best == end || it->first < best->first)
                    best = it;
                candidate.resize(common - 1);
            }
        }
        return best;
    }
}

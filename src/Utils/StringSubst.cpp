/*
 * Replaces tokens in wide texts under a length limit. SubstituteStrings feeds the result of each
 * table entry into the next, and SubstituteOneString does a single replacement, checking the
 * length before each piece is appended.
 */
#include "Utils/StringSubst.h"

namespace Utils
{
    namespace
    {
        void CheckLength(std::size_t length, const std::wstring& token)
        {
            if (length > c_maxSubstitutedLength)
                ESS_THROW(SubstitutionTooLong, L"Substituting " + token + L" makes a text longer than " +
                                                   std::to_wstring(c_maxSubstitutedLength) + L" characters");
        }
    }

    std::wstring SubstituteOneString(const std::wstring& text, const std::wstring& what, const std::wstring& with)
    {
        ESS_ASSERT(!what.empty());
        std::size_t pos = text.find(what);
        // A text without the token comes back as it is, with no length check.
        if (pos == std::wstring::npos)
            return text;

        // Built piece by piece, so many occurrences cost no more than one pass.
        std::wstring result;
        std::size_t from = 0;
        while (pos != std::wstring::npos)
        {
            // With "aXbX", "X" and "cd" the lengths checked are 3, 6 and, for the empty tail, 6;
            // the result is "acdbcd".
            CheckLength(result.size() + (pos - from) + with.size(), what);
            result.append(text, from, pos - from).append(with);
            from = pos + what.size();
            pos = text.find(what, from);
        }
        CheckLength(result.size() + (text.size() - from), what);
        result.append(text, from, std::wstring::npos);
        return result;
    }

    std::wstring SubstituteStrings(const std::wstring& text, const SubstTable& table,
                                   const SubstTranslateFn& translate)
    {
        std::wstring result = text;
        // Later tokens are also found inside values already inserted: with A = "xB" and B = "y",
        // "A" becomes "xB" and then "xy". An earlier token brought in by a later value stays.
        for (const auto& [token, value] : table)
        {
            std::wstring replacement = value;
            if (translate)
            {
                std::wstring translated = translate(value);
                if (!translated.empty())
                    replacement = std::move(translated);
            }
            result = SubstituteOneString(result, token, replacement);
        }
        return result;
    }
}

#pragma once
// Token replacement in wide texts: a table of tokens and their values applied to a text, token by
// token in the table's order (the brand's "<CompanyName>" and the like). Stateless.
//
// Every result is bounded: a replacement that would make a text longer than
// c_maxSubstitutedLength characters raises SubstitutionTooLong naming the token, so values that
// expand one another cannot blow up.

#include <cstddef>
#include <map>
#include <string>

#include <boost/function.hpp>

#include "ESS/ErrorsSubsystem.h"

namespace Utils
{
    ESS_TYPEDEF(SubstitutionTooLong);

    constexpr std::size_t c_maxSubstitutedLength = 64 * 1024;

    using SubstTable = std::map<std::wstring, std::wstring>;
    // Turns a table value into the text to insert; an empty result keeps the value.
    using SubstTranslateFn = boost::function<std::wstring (const std::wstring&)>;

    // Every occurrence of 'what' replaced by 'with', left to right; the search goes on right after
    // the inserted text, so 'with' is never searched again. An empty 'what' is fatal.
    std::wstring SubstituteOneString(const std::wstring& text, const std::wstring& what, const std::wstring& with);

    // For each entry in token order, the entry's value (or what 'translate' makes of it, when not
    // empty) replaces the token in the text so far. 'translate' is called for every entry.
    std::wstring SubstituteStrings(const std::wstring& text, const SubstTable& table,
                                   const SubstTranslateFn& translate);
}

/*
 * Matches boolean words, widens bytes to wide text and formats the failure message for the
 * conversion templates. Those templates call back into these functions, for boolean targets and
 * after a failed conversion. The pairs in the header's instance list are compiled here.
 */
#include "Utils/LexicalCastImpl.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

namespace Utils
{
    namespace
    {
        const char* const c_falseWords[] = {"0", "F", "f", "FALSE", "false", "False"};
        const char* const c_trueWords[] = {"1", "T", "t", "TRUE", "true", "True"};

        template<class TStr>
        bool IsOneOf(const TStr& text, const char* const (&words)[6])
        {
            for (const char* w : words)
            {
                // The range constructor widens char by char, so one table serves both string
                // types. The match is exact: "true " fails.
                if (text == TStr(w, w + std::char_traits<char>::length(w)))
                    return true;
            }
            return false;
        }

        template<class TStr>
        boost::optional<bool> FromWords(const TStr& text)
        {
            const bool isTrue = IsOneOf(text, c_trueWords);
            // The first argument says whether there is a result, the second is its value: "F"
            // gives a filled false, "yes" an empty optional.
            return boost::make_optional(isTrue || IsOneOf(text, c_falseWords), isTrue);
        }
    }

    boost::optional<bool> BoolFromStr(const std::string& text) { return FromWords(text); }
    boost::optional<bool> BoolFromStr(const std::wstring& text) { return FromWords(text); }
}

namespace LexCastHelpers
{
    std::wstring ToWStr(const std::string& s)
    {
        // A byte is widened without a character mapping: 0x00..0x7F keep their value, higher
        // bytes become U+0080..U+00FF.
        std::wstring res;
        res.reserve(s.size());
        for (char c : s)
            res.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
        return res;
    }

    std::wstring ToWStr(const std::wstring& s) { return s; }

    std::wstring MakeMsg(const std::string& what, const std::wstring& value, const std::string& srcType,
                         const std::string& dstType)
    {
        return fmt::format(L"Can't cast '{}' -> '{}', value '{}': {}", ToWStr(srcType), ToWStr(dstType),
                           value, ToWStr(what));
    }
}

// Defines what the header declares extern; both expand the same list, so neither can miss a pair.
#define BV_LEXICAL_CAST_INSTANTIATE(TDst, TSrc) template TDst LexicalCastImpl<TDst, TSrc>(TSrc const&);
BV_LEXICAL_CAST_INSTANCES(BV_LEXICAL_CAST_INSTANTIATE)
#undef BV_LEXICAL_CAST_INSTANTIATE

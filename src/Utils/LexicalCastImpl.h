/*
 * Picks a conversion policy at compile time from the target and source types, runs it, and turns
 * its failure into BadLexicalCast. Each policy reports failure as boost::bad_lexical_cast, the one
 * exception translated here; others pass through unchanged. The message helpers render the source
 * value as wide text.
 */
#pragma once
// The conversion templates behind LexicalCast (boost::lexical_cast, BoolFromStr for bool, the name
// table of an enumeration to std::wstring, see EnumNames.h).

#include <sstream>
#include <type_traits>
#include <typeinfo>

#include <boost/lexical_cast.hpp>

#include "Utils/EnumNames.h"
#include "Utils/LexicalCast.h"

namespace LexCastHelpers
{
    struct BoostCast
    {
        template<class TDst, class TSrc>
        static TDst Cast(const TSrc& src) { return boost::lexical_cast<TDst>(src); }
    };

    // Makes a C string comparable by content, not by pointer. The string overloads return the
    // caller's object uncopied.
    inline std::string BoolText(const char* src) { return std::string(src); }
    inline const std::string& BoolText(const std::string& src) { return src; }
    inline const std::wstring& BoolText(const std::wstring& src) { return src; }

    struct BoolCast
    {
        template<class TDst, class TSrc>
        static bool Cast(const TSrc& src)
        {
            const boost::optional<bool> res = Utils::BoolFromStr(BoolText(src));
            if (!res)
                throw boost::bad_lexical_cast();
            return *res;
        }
    };

    struct EnumNameCast
    {
        template<class TDst, class TSrc>
        static std::wstring Cast(const TSrc& src)
        {
            const wchar_t* name = Utils::EnumName(src);
            // A value without a name fails the cast instead of yielding its number.
            if (name == nullptr)
                throw boost::bad_lexical_cast();
            return name;
        }
    };

    template<class TDst, class TSrc, class = void>
    struct PolicyFor { using Type = BoostCast; };
    template<class TSrc>
    struct PolicyFor<bool, TSrc> { using Type = BoolCast; };
    // Chosen only for sources with a name table; int to std::wstring still takes BoostCast.
    template<class TSrc>
    struct PolicyFor<std::wstring, TSrc, std::enable_if_t<Utils::HasEnumNames<TSrc>::value>>
    {
        using Type = EnumNameCast;
    };

    template<class T>
    std::wstring ValToStr(const T& value)
    {
        std::wostringstream out;
        // A scoped enumeration has no stream operator, so its number is written; this also covers
        // values that have no name.
        if constexpr (std::is_enum<T>::value)
            out << static_cast<long long>(value);
        else
            out << value;
        return out.str();
    }

    // Preferred over the template for C strings, so their bytes widen exactly as those of
    // std::string do.
    inline std::wstring ValToStr(const char* value) { return ToWStr(std::string(value)); }

    inline std::wstring SourceText(const std::string& src) { return ToWStr(src); }
    template<class T>
    std::wstring SourceText(const T& src) { return ValToStr(src); }

    template<class TDst, class TSrc>
    std::wstring Msg(const std::string& what, const TSrc& src)
    {
        return MakeMsg(what, SourceText(src), typeid(TSrc).name(), typeid(TDst).name());
    }
}

template<class TDst, class TSrc>
TDst LexicalCastImpl(const TSrc& src)
{
    try
    {
        using Policy = typename LexCastHelpers::PolicyFor<TDst, TSrc>::Type;
        // Only TDst is given, TSrc is deduced. With BoostCast the whole text must convert: "12"
        // gives int 12, "12x" throws.
        return Policy::template Cast<TDst>(src);
    }
    catch (const boost::bad_lexical_cast& e)
    {
        ESS::DoExceptionPayload<BadLexicalCast>(ESS_HERE, LexCastHelpers::Msg<TDst, TSrc>(e.what(), src),
                                                boost::any());
    }
}

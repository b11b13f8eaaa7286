#pragma once
// The conversion templates behind LexicalCast (boost::lexical_cast, BoolFromStr for bool).

#include <sstream>
#include <typeinfo>

#include <boost/lexical_cast.hpp>

#include "Utils/LexicalCast.h"

namespace LexCastHelpers
{
    struct BoostCast
    {
        template<class TDst, class TSrc>
        static TDst Cast(const TSrc& src) { return boost::lexical_cast<TDst>(src); }
    };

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

    template<class TDst>
    struct PolicyFor { using Type = BoostCast; };
    template<>
    struct PolicyFor<bool> { using Type = BoolCast; };

    template<class T>
    std::wstring ValToStr(const T& value)
    {
        std::wostringstream out;
        out << value;
        return out.str();
    }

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
        using Policy = typename LexCastHelpers::PolicyFor<TDst>::Type;
        return Policy::template Cast<TDst>(src);
    }
    catch (const boost::bad_lexical_cast& e)
    {
        ESS::DoExceptionPayload<BadLexicalCast>(ESS_HERE, LexCastHelpers::Msg<TDst, TSrc>(e.what(), src),
                                                boost::any());
    }
}

#pragma once
// Validated text-to-value conversion: succeeds exactly or raises BadLexicalCast, whose message
// names both types, the value and the reason: "Can't cast '<src>' -> '<dst>', value '<v>': <why>".
// The exception goes through the error subsystem (stack trace, hooks) even when a default then
// replaces it. Boolean targets accept exactly the twelve words of BoolFromStr. Stateless.
//
// The conversions the system uses are compiled once (LexicalCast.cpp); another pair of types
// needs "Utils/LexicalCastImpl.h" at its call site.

#include <string>

#include <boost/optional.hpp>

#include "ESS/ErrorsSubsystem.h"

ESS_TYPEDEF(BadLexicalCast);

namespace Utils
{
    // "0", "F", "f", "FALSE", "false", "False" / "1", "T", "t", "TRUE", "true", "True"; else empty.
    boost::optional<bool> BoolFromStr(const std::string& text);
    boost::optional<bool> BoolFromStr(const std::wstring& text);
}

namespace LexCastHelpers
{
    std::wstring ToWStr(const std::string& s);  // one character a byte
    std::wstring ToWStr(const std::wstring& s);

    std::wstring MakeMsg(const std::string& what, const std::wstring& value, const std::string& srcType,
                         const std::string& dstType);
}

template<class TDst, class TSrc>
TDst LexicalCastImpl(const TSrc& src);

// Returns the default instead of raising when one is given (only BadLexicalCast is replaced).
template<class TDst, class TSrc>
TDst LexicalCast(const TSrc& src, const boost::optional<TDst>& defaultValue = boost::none)
{
    try
    {
        return LexicalCastImpl<TDst, TSrc>(src);
    }
    catch (const BadLexicalCast&)
    {
        if (defaultValue)
            return *defaultValue;
        throw;
    }
}

// A text literal is converted as a 'const char*'.
template<class TDst, std::size_t N>
TDst LexicalCast(const char (&src)[N], const boost::optional<TDst>& defaultValue = boost::none)
{
    return LexicalCast<TDst, const char*>(static_cast<const char*>(src), defaultValue);
}

#define BV_LEXICAL_CAST_INSTANCES(X)                                                          \
    X(bool, std::string) X(short, std::string) X(unsigned short, std::string)                 \
    X(int, std::string) X(unsigned int, std::string) X(long, std::string)                     \
    X(unsigned long, std::string) X(double, std::string) X(std::string, std::string)          \
    X(bool, std::wstring) X(int, std::wstring) X(unsigned int, std::wstring)                  \
    X(long long, std::wstring) X(unsigned long long, std::wstring) X(double, std::wstring)    \
    X(bool, const char*)                                                                      \
    X(std::string, int) X(std::string, unsigned short) X(std::string, unsigned int)           \
    X(std::string, long) X(std::string, unsigned long) X(std::string, double)                 \
    X(std::wstring, int) X(std::wstring, unsigned int) X(std::wstring, unsigned long)         \
    X(std::wstring, unsigned long long) X(std::wstring, double)

#define BV_LEXICAL_CAST_EXTERN(TDst, TSrc) extern template TDst LexicalCastImpl<TDst, TSrc>(TSrc const&);
BV_LEXICAL_CAST_INSTANCES(BV_LEXICAL_CAST_EXTERN)
#undef BV_LEXICAL_CAST_EXTERN

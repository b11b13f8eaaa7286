#pragma once
// Key names of Qt-registered enumerations (QMetaEnum) for diagnostic texts.

#include <string>

class QMetaEnum;

namespace Utils
{
    class QtEnumResolverImpl
    {
    public:
        // The key of exactly 'value', or null.
        static const char* Resolve(const QMetaEnum& metaEnum, int value);
        // The keys sharing at least one bit with 'value', in declaration order, joined by " | ".
        static std::string ResolveSet(const QMetaEnum& metaEnum, int value);
        // Exact, case-sensitive key lookup; -1 and false when there is none. inValue must not be null.
        static bool Resolve(const QMetaEnum& metaEnum, const char* inValue, int& value);
    };
}

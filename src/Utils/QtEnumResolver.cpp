/*
 * Translates between enumeration values and key names by means of Qt's meta-object data, either
 * for one exact value or for a set of bits.
 */
#include "Utils/QtEnumResolver.h"

#include <cstring>

#include <QMetaEnum>

#include "ESS/ErrorsSubsystem.h"

namespace Utils
{
    const char* QtEnumResolverImpl::Resolve(const QMetaEnum& metaEnum, int value)
    {
        return metaEnum.valueToKey(value);
    }

    std::string QtEnumResolverImpl::ResolveSet(const QMetaEnum& metaEnum, int value)
    {
        std::string res;
        for (int i = 0; i < metaEnum.keyCount(); ++i)
        {
            // With keys A = 1, B = 2 and AB = 3, the value 1 gives "A | AB". A key of value 0
            // never matches, and the value 0 gives an empty text.
            if ((metaEnum.value(i) & value) == 0)
                continue;
            if (!res.empty())
                res += " | ";
            const char* key = metaEnum.key(i);
            res += key != nullptr ? key : "";
        }
        return res;
    }

    bool QtEnumResolverImpl::Resolve(const QMetaEnum& metaEnum, const char* inValue, int& value)
    {
        ESS_ASSERT(inValue != 0);
        // A key may itself have the value -1, so callers should rely on the returned bool.
        value = -1;
        for (int i = 0; i < metaEnum.keyCount(); ++i)
        {
            const char* pCurrKey = metaEnum.key(i);
            ESS_ASSERT(pCurrKey != 0);
            if (std::strcmp(pCurrKey, inValue) == 0)
            {
                value = metaEnum.value(i);
                return true;
            }
        }
        return false;
    }
}

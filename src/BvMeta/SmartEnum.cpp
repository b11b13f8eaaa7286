/*
 * Translates between the position an enumeration object holds and the names and integer values in
 * its constant table. The object's state is only that index; the virtual GetRawInfo supplies the
 * table, so one implementation serves every enumeration. Reading indexes the parallel arrays,
 * while selecting scans them from the start and stores the matching position through
 * SetValueIndex.
 */
#include "BvMeta/SmartEnum.h"

#include <cstring>
#include <typeinfo>

namespace BvMeta
{
    std::string SmartEnum::ToString() const
    {
        const std::size_t index = GetValueIndex();
        const SmartEnumRawInfo& info = GetRawInfo();
        ESS_ASSERT(info.IsValidIndex(index));
        return info.names[index];
    }

    int SmartEnum::CastToInt() const
    {
        const std::size_t index = GetValueIndex();
        const SmartEnumRawInfo& info = GetRawInfo();
        ESS_ASSERT(info.IsValidIndex(index));
        return info.values[index];
    }

    bool SmartEnum::FromInt(const EnumValue& v, bool throwOnError)
    {
        const SmartEnumRawInfo& info = GetRawInfo();
        for (std::size_t i = 0; i < info.count; ++i)
        {
            // The position is stored, not the value: in a table of values 0, 1, 5, a 5 selects
            // index 2. Where two members share a value, the earlier one wins.
            if (info.values[i] == v.value)
            {
                SetValueIndex(i);
                return true;
            }
        }
        if (!throwOnError)
            return false;
        const std::string text = std::string("Enum (") + typeid(*this).name() + ") value " +
                                 std::to_string(v.value) + " is not valid.";
        ESS_THROW(ConvertionException, ESS::ToWide(text));
    }

    bool SmartEnum::FromString(const std::string& name, bool throwOnError)
    {
        const SmartEnumRawInfo& info = GetRawInfo();
        for (std::size_t i = 0; i < info.count; ++i)
        {
            if (std::strlen(info.names[i]) == name.size() && name.compare(info.names[i]) == 0)
            {
                SetValueIndex(i);
                return true;
            }
        }
        if (!throwOnError)
            return false;
        const std::string text = std::string("Enum (") + typeid(*this).name() + ") does not have value of " + name;
        ESS_THROW(ConvertionException, ESS::ToWide(text));
    }

    std::vector<std::string> SmartEnumValues(const SmartEnum& e)
    {
        const SmartEnumRawInfo& info = e.GetRawInfo();
        // The names are copied into strings, so the caller may change or keep the result
        // independently of the table.
        return std::vector<std::string>(info.names, info.names + info.count);
    }
}

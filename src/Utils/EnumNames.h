#pragma once
// Name tables of plain enumerations, for the text conversions: LexicalCast of such an enumeration
// to std::wstring gives its name (a value outside the table raises BadLexicalCast), and
// Utils::Pfr renders it by name. An enumeration takes part by a function EnumNames, declared in
// its own namespace (found by argument-dependent lookup), that returns its table:
//
//   enum class TagMode { Relative, Absolute };
//   inline const Utils::EnumNameTable<TagMode>& EnumNames(TagMode)
//   {
//       static const Utils::EnumNameTable<TagMode> table = {{TagMode::Relative, L"Relative"},
//                                                           {TagMode::Absolute, L"Absolute"}};
//       return table;
//   }
//
// The tables are constant once made: any thread.

#include <type_traits>
#include <utility>
#include <vector>

namespace Utils
{
    template<class TEnum>
    using EnumNameTable = std::vector<std::pair<TEnum, const wchar_t*>>;

    template<class T, class = void>
    struct HasEnumNames : std::false_type {};
    template<class T>
    struct HasEnumNames<T, std::enable_if_t<std::is_enum<T>::value, std::void_t<decltype(EnumNames(std::declval<T>()))>>>
        : std::true_type {};

    // The value's name; null for a value outside the table.
    template<class TEnum>
    const wchar_t* EnumName(TEnum value)
    {
        for (const auto& entry : EnumNames(value))
        {
            if (entry.first == value)
                return entry.second;
        }
        return nullptr;
    }
}

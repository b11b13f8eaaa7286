#pragma once
// A named section of the INI model owning its items in file order. Read-only once loaded.
// Items are found through a name index, so loading and looking up stay cheap for any count.

#include <string>
#include <unordered_map>

#include "ESS/ErrorsSubsystem.h"
#include "Utils/IniFileItem.h"
#include "Utils/ManagedList.h"

namespace Utils
{
    class IniFileSection
    {
    public:
        ESS_TYPEDEF(ItemNotFound);

        // The name must pass the identifier rule (IniFileParseError "Bad identificator ...").
        explicit IniFileSection(const std::string& name);

        // Takes ownership; null is fatal. With checkDuplicates an item of the same name raises
        // IniFileParseError "Duplicate item <name>" (and the new item is deleted).
        void AddItem(IniFileItem* pItem, bool checkDuplicates);

        // Exact, case-sensitive lookups; the first match wins.
        const IniFileItem* FindItem(const std::string& name) const;
        const IniFileItem& Item(const std::string& name) const;  // or ItemNotFound
        // The value, else a copy of 'defaultValue', else (null default) ItemNotFound.
        std::string GetItemValue(const std::string& name, const char* defaultValue) const;
        [[noreturn]] void ThrowItemNotFound(const std::string& name) const;

        std::string m_name;
        ManagedList<IniFileItem> m_items;  // add through AddItem only: the index follows it

    private:
        std::unordered_map<std::string, const IniFileItem*> m_firstByName;
    };
}

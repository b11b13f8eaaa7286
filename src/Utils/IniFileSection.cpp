/*
 * Keeps items in a list for file order and in a name index for lookups; AddItem updates both.
 */
#include "Utils/IniFileSection.h"

#include <memory>

#include "Utils/IniFileUtils.h"

Utils::IniFileSection::IniFileSection(const std::string& name) : m_name(name)
{
    IniFileUtils::VerifyIdentificator(name, -1, "");
}

void Utils::IniFileSection::AddItem(IniFileItem* pItem, bool checkDuplicates)
{
    ESS_ASSERT(pItem != 0);
    // Holds the item until the list takes it over, so the duplicate error below, or a failing
    // index insert, deletes it.
    std::unique_ptr<IniFileItem> item(pItem);
    if (checkDuplicates && FindItem(item->m_name) != nullptr)
        IniFileUtils::ThrowParseError("Duplicate item " + item->m_name, -1, "");
    m_firstByName.emplace(item->m_name, item.get());  // an earlier item of the name stays first
    m_items.Add(item.release());
}

const Utils::IniFileItem* Utils::IniFileSection::FindItem(const std::string& name) const
{
    const auto it = m_firstByName.find(name);
    return it == m_firstByName.end() ? nullptr : it->second;
}

const Utils::IniFileItem& Utils::IniFileSection::Item(const std::string& name) const
{
    const IniFileItem* item = FindItem(name);
    if (item == nullptr)
        ThrowItemNotFound(name);
    return *item;
}

// An item that is present with an empty value returns that empty value, not the default. A default
// of "" is a real default; only a null pointer makes a missing item an error.
std::string Utils::IniFileSection::GetItemValue(const std::string& name, const char* defaultValue) const
{
    const IniFileItem* item = FindItem(name);
    if (item != nullptr)
        return item->m_value;
    if (defaultValue == nullptr)
        ThrowItemNotFound(name);
    return defaultValue;
}

void Utils::IniFileSection::ThrowItemNotFound(const std::string& name) const
{
    ESS_THROW(ItemNotFound, "Item not found, name " + name);
}

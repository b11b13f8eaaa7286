// The INI model over text lines, with every combination of the loader's switches taken from the
// first byte; a file that loads must answer lookups of every name it holds.
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "Utils/IniFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return -1;
    Utils::IniFileConfig config;
    config.m_sectionsAllowed = (data[0] & 1) != 0;
    config.m_duplicateItemsAllowed = (data[0] & 2) != 0;
    config.m_duplicateSectionsAllowed = (data[0] & 4) != 0;
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 1; i < size; ++i)
    {
        if (data[i] == '\n')
        {
            lines.push_back(line);
            line.clear();
            continue;
        }
        line.push_back(static_cast<char>(data[i]));
    }
    lines.push_back(line);
    const auto same = [](const std::string& s) { return s; };
    try
    {
        const Utils::IniFile ini(lines, same, config);
        for (const Utils::IniFileSection* section : ini.m_sections)
        {
            ini[section->m_name];
            for (const Utils::IniFileItem* item : section->m_items)
                section->Item(item->m_name);
        }
    }
    catch (const ESS::Exception&)
    {
    }
    return 0;
}

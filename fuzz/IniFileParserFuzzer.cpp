// The line parser: the input's lines (split at "\n", one wide character per byte) through comment
// cutting, splitting and unquoting, with the configuration the first byte selects.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Utils/IniFileParser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    Utils::IniFileParser::Config config;
    config.m_unquote = (data[0] & 1) != 0;
    if ((data[0] & 2) != 0)
        config.m_quote = L'\'';

    std::vector<std::wstring> lines(1);
    for (std::size_t i = 1; i < size; ++i)
    {
        if (data[i] == '\n')
            lines.emplace_back();
        else
            lines.back() += static_cast<wchar_t>(data[i]);
    }
    const Utils::IniFileParser::Res res = Utils::IniFileParser::Parse(config, lines);
    if (res)
        (void)res.Val().size();
    else
        (void)res.Err().size();
    return 0;
}

#include "BvLogV2/Output/LogCoutOutput.h"

#include <iostream>

#include "Utils/StringUtils.h"

namespace BvLogV2
{
    void LogCoutOutput::Write(const std::wstring& text)
    {
        std::cout << Utils::WstringToUtf8(text) << std::endl;
    }
}

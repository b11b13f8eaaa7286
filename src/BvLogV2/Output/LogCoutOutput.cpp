#include "BvLogV2/Output/LogCoutOutput.h"

#include <iostream>

#include "Platform/FileSizeSignal.h"
#include "Utils/StringUtils.h"

namespace BvLogV2
{
    void LogCoutOutput::Write(const std::wstring& text)
    {
        // The standard output may be a file of the host's: a write past its size limit fails.
        Platform::FileSizeSignalHeld held;
        const bool wasGood = std::cout.good();
        std::cout << Utils::WstringToUtf8(text) << std::endl;
        if (!std::cout.good())
            held.WriteFailed();
        // A write that failed does not leave the host's stream failed for its own output.
        if (wasGood && !std::cout.good())
            std::cout.clear();
    }
}

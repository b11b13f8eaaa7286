// The property-list reader over any text (the system version files and the legacy preferences).
#include <string>

#include "Platform/MacImpl/PlistReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    (void)PlatformNative::ParsePlist(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}

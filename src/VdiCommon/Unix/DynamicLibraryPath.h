#pragma once
// The file the dynamic loader loaded this module's code from.

#include <string>

namespace VdiCommon::Unix
{
    // The image file name the loader reports for an address inside this module's own constant
    // data; empty when the loader cannot tell. The argument is not consulted.
    std::string GetDynamicLibraryPath(void* unused = nullptr);
}

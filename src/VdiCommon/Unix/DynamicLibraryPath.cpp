/*
 * Finds the module's own image by asking dladdr about the address of a constant compiled into it,
 * without any handle.
 */
#include "VdiCommon/Unix/DynamicLibraryPath.h"

#include <dlfcn.h>

namespace VdiCommon::Unix
{
    namespace
    {
        const char c_anchor = 0;  // an address inside this module's constant data
    }

    std::string GetDynamicLibraryPath(void*)
    {
        Dl_info info{};
        if (::dladdr(&c_anchor, &info) == 0 || info.dli_fname == nullptr)
            return {};
        return info.dli_fname;
    }
}

#pragma once
// Fixture files under tests/data: CTest passes their folder in BV_TEST_DATA; a test program run
// by hand finds them where the build put them (BV_SOURCE_TEST_DATA, the source tree's folder).

#include <cstdlib>
#include <string>

namespace TestSupport
{
    inline std::string DataPath(const std::string& name)
    {
        const char* root = std::getenv("BV_TEST_DATA");
        return std::string(root != nullptr && *root != '\0' ? root : BV_SOURCE_TEST_DATA) + "/" + name;
    }
}

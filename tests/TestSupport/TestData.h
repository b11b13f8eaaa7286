#pragma once
// Fixture files under tests/data: CTest passes their folder in BV_TEST_DATA; a test program run
// by hand from the repository's root finds them at "tests/data".

#include <cstdlib>
#include <string>

namespace TestSupport
{
    inline std::string DataPath(const std::string& name)
    {
        const char* root = std::getenv("BV_TEST_DATA");
        return std::string(root != nullptr ? root : "tests/data") + "/" + name;
    }
}

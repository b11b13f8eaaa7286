#pragma once
// Temporary folders of the tests that outlive no test. A death test's child process ends before
// any of its scopes do, so a folder it makes is named after its parent (the test process), which
// removes such folders when each test ends (TestMain.cpp). Any thread; header only.

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

namespace TestSupport
{
    // The mkdtemp template of a new folder under the temporary folder: "<stem>-XXXXXX", or, in a
    // death test's child, "<stem>-of-<the parent's id>-XXXXXX".
    inline std::string TempFolderTemplate(const std::string& stem)
    {
        const std::filesystem::path base = std::filesystem::temp_directory_path();
        if (GTEST_FLAG_GET(internal_run_death_test).empty())
            return (base / (stem + "-XXXXXX")).string();
        return (base / (stem + "-of-" + std::to_string(::getppid()) + "-XXXXXX")).string();
    }

    // Removes the folders named "<stem>-of-<this process's id>-*" that its death tests' children left.
    inline void RemoveChildFolders(const std::string& stem)
    {
        const std::string prefix = stem + "-of-" + std::to_string(::getpid()) + "-";
        // Never throws: it runs from a test listener, between tests.
        std::error_code ec;
        const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
        if (ec)
            return;
        for (std::filesystem::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec))
        {
            if (it->path().filename().string().rfind(prefix, 0) != 0)
                continue;
            std::error_code removeError;
            std::filesystem::remove_all(it->path(), removeError);
        }
    }
}

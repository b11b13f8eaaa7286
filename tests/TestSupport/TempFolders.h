#pragma once
// Temporary folders of the tests that outlive no test. A death test's child process ends before
// any of its scopes do, so the folders it makes go into one folder of its parent, the test process
// (named in c_childFoldersVariable, which the children inherit): the parent empties it when each
// test ends and removes it when it ends (TestMain.cpp). Main thread of the test process; header only.

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

namespace TestSupport
{
    inline constexpr char c_childFoldersVariable[] = "BV_TEST_CHILD_FOLDERS";

    // The mkdtemp template of a new folder: "<stem>-XXXXXX" under the temporary folder, or, in a
    // death test's child, under its parent's folder for them.
    inline std::string TempFolderTemplate(const std::string& stem)
    {
        const char* childFolders = std::getenv(c_childFoldersVariable);
        if (!GTEST_FLAG_GET(internal_run_death_test).empty() && childFolders != nullptr && *childFolders != '\0')
            return (std::filesystem::path(childFolders) / (stem + "-XXXXXX")).string();
        return (std::filesystem::temp_directory_path() / (stem + "-XXXXXX")).string();
    }

    // The test process's folder for its death tests' children's folders: made on construction
    // (owner-only, mkdtemp) and named to the children, removed with what it holds on destruction.
    // Never throws: without a folder the children make theirs under the temporary folder.
    class ChildFolders
    {
    public:
        ChildFolders()
        {
            std::error_code ec;
            const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
            if (ec)
                return;
            std::string templ = (base / "bv-test-children-XXXXXX").string();
            if (::mkdtemp(&templ[0]) == nullptr)
                return;
            m_path = templ;
            ::setenv(c_childFoldersVariable, templ.c_str(), 1);
        }
        ~ChildFolders()
        {
            if (m_path.empty())
                return;
            std::error_code ec;
            std::filesystem::remove_all(m_path, ec);
        }
        ChildFolders(const ChildFolders&) = delete;
        ChildFolders& operator=(const ChildFolders&) = delete;

        // Removes what the children left; the folder stays. A look into one (mostly empty) folder.
        void Empty() const
        {
            if (m_path.empty())
                return;
            std::error_code ec;
            for (std::filesystem::directory_iterator it(m_path, ec), end; !ec && it != end; it.increment(ec))
            {
                std::error_code removeError;
                std::filesystem::remove_all(it->path(), removeError);
            }
        }

    private:
        std::filesystem::path m_path;
    };
}

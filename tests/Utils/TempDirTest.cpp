// Where a test's temporary folder goes: a death test's child ends before its scopes do, so its
// folder goes into the test process's folder for children, which that process empties when each
// test ends.

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "Utils/UtilsTestHelpers.h"

namespace
{
    using UtilsTest::TempDir;

    bool PathStartsWith(const std::string& text, const std::string& prefix)
    {
        return text.compare(0, prefix.size(), prefix) == 0;
    }

    TEST(TempDirDeathTest, AChildsFolderGoesIntoItsParentsFolderForChildren)
    {
        const char* children = std::getenv(TestSupport::c_childFoldersVariable);
        ASSERT_NE(children, nullptr);
        const std::filesystem::path parentFolder(children);
        ASSERT_TRUE(std::filesystem::is_directory(parentFolder));
        const std::string expected = (parentFolder / "bv-utils-").string();
        EXPECT_EXIT(
            {
                const TempDir dir;
                const bool placed = PathStartsWith(dir.Path().string(), expected) &&
                                    std::filesystem::is_directory(dir.Path().string());
                std::_Exit(placed ? 3 : 4);
            },
            ::testing::ExitedWithCode(3), "");

        int left = 0;
        for (const auto& entry : std::filesystem::directory_iterator(parentFolder))
            left += PathStartsWith(entry.path().filename().string(), "bv-utils-") ? 1 : 0;
        EXPECT_EQ(left, 1);  // the sweep at the test's end takes it
    }

    TEST(TempDirTest, TheTestProcessesOwnFoldersStayOutOfTheFolderForChildren)
    {
        const TempDir dir;
        const char* children = std::getenv(TestSupport::c_childFoldersVariable);
        ASSERT_NE(children, nullptr);
        EXPECT_FALSE(PathStartsWith(dir.Path().string(), children));
        EXPECT_TRUE(std::filesystem::equivalent(dir.Path().parent_path().string(), std::filesystem::temp_directory_path()));
    }
}

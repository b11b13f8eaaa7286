/*
 * Checks the facts a process can ask about itself: its ids, its home and data folders and how its
 * executable path is decoded. The folder tests change HOME and XDG_DATA_HOME, which belong to the
 * whole process, so each must put them back for the tests after it.
 */
#include <cstdlib>
#include <string>
#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Platform/PlatformProcess.h"
#include "TestSupport/EnvScope.h"

TEST(ProcessTest, Identity)
{
    EXPECT_EQ(Platform::GetOwnPID(), static_cast<std::int64_t>(getpid()));
    ASSERT_TRUE(Platform::GetParentPID().has_value());
    EXPECT_EQ(*Platform::GetParentPID(), static_cast<std::int64_t>(getppid()));
    EXPECT_EQ(Platform::OwnExeName(L"anything"), L"");
    EXPECT_EQ(Platform::CreateProcSnapshot(), nullptr);
    EXPECT_FALSE(Platform::GetTempDirectory().empty());
}

TEST(ProcessTest, HomeComesFromTheEnvironmentFirst)
{
    const char* saved = std::getenv("HOME");
    // Copied because the pointer from getenv may no longer hold the old value once the variable is
    // changed.
    const std::string keep = saved ? saved : "";
    setenv("HOME", "/some/where", 1);
    EXPECT_EQ(Platform::GetUserDirectory(), "/some/where");
    unsetenv("HOME");
    EXPECT_FALSE(Platform::GetUserDirectory().empty());  // the password database's folder
    if (saved)
        setenv("HOME", keep.c_str(), 1);
}

namespace
{
    using TestSupport::EnvScope;
}

// The data folder's root: XDG_DATA_HOME, else .local/share in the user's folder, which an empty
// HOME takes from the password database as an unset one does (never "/.local/share").
TEST(ProcessTest, AnEmptyHomeCountsAsUnset)
{
    const passwd* pw = ::getpwuid(::getuid());
    ASSERT_NE(pw, nullptr);
    const std::string own = pw->pw_dir;
    // A null value unsets the variable, so the loop covers HOME set but empty and HOME absent;
    // both must lead to the folder in the password database.
    for (const char* home : {"", static_cast<const char*>(nullptr)})
    {
        const EnvScope homeScope("HOME", home);
        const EnvScope dataScope("XDG_DATA_HOME", nullptr);
        EXPECT_EQ(Platform::GetUserDirectory(), own) << (home ? "empty" : "unset");
        EXPECT_EQ(Platform::GetRootAppDataDirectory(), boost::filesystem::path(own) / ".local" / "share");
    }
    const EnvScope homeScope("HOME", "/some/where");
    {
        // An empty XDG_DATA_HOME counts as unset too, so the path is built from HOME.
        const EnvScope dataScope("XDG_DATA_HOME", "");
        EXPECT_EQ(Platform::GetRootAppDataDirectory(), boost::filesystem::path("/some/where/.local/share"));
    }
    const EnvScope dataScope("XDG_DATA_HOME", "/data/home");
    EXPECT_EQ(Platform::GetRootAppDataDirectory(), boost::filesystem::path("/data/home"));
}

TEST(ProcessTest, ExecutivePathIsReadAsUtf8)
{
    // Cyrillic letters take two bytes each in UTF-8, so a conversion byte by byte would give a
    // longer, different text.
    EXPECT_EQ(Platform::PatchExecutivePath("/Приложения/app"), L"/Приложения/app");
}

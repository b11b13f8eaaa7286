#include <cstdlib>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Platform/PlatformProcess.h"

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
    const std::string keep = saved ? saved : "";
    setenv("HOME", "/some/where", 1);
    EXPECT_EQ(Platform::GetUserDirectory(), "/some/where");
    unsetenv("HOME");
    EXPECT_FALSE(Platform::GetUserDirectory().empty());  // the password database's folder
    if (saved)
        setenv("HOME", keep.c_str(), 1);
}

TEST(ProcessTest, ExecutivePathIsReadAsUtf8)
{
    EXPECT_EQ(Platform::PatchExecutivePath("/Приложения/app"), L"/Приложения/app");
}

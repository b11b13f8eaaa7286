/*
 * Checks that Utils::AppExit writes its reason, followed by the source location when one is
 * passed, as a single line on stderr and then ends the process with SIGABRT.
 */
#include <csignal>
#include <string>

#include <gtest/gtest.h>

#include "Utils/AppExit.h"
#include "UtilsTestHelpers.h"

TEST(AppExitDeathTest, WritesOneLineAndAborts)
{
    const Utils::CppLocation location{"src/Some/File.cpp", "void Fn()", 12};
    EXPECT_EXIT(Utils::AppExit(L"bad value", location), testing::KilledBySignal(SIGABRT),
                UtilsTest::Literal("AppExit, reason: bad value @ src/Some/File.cpp:12 in void Fn()\n"));
    EXPECT_EXIT(Utils::AppExit(L"no place", Utils::CppLocation{}), testing::KilledBySignal(SIGABRT),
                UtilsTest::Literal("AppExit, reason: no place @ \n"));
    EXPECT_EXIT(Utils::AppExit(L""), testing::KilledBySignal(SIGABRT), "AppExit, reason: \n");
}

TEST(AppExitDeathTest, LocationBytesComeOutUnchanged)
{
    const Utils::CppLocation location{"src/Caf\xC3\xA9.cpp", "f", 1};
    // The expected text is a regular expression here, so the dot of .cpp is escaped, while the two
    // bytes of the UTF-8 letter must appear as they are.
    EXPECT_EXIT(Utils::AppExit(L"x", location), testing::KilledBySignal(SIGABRT),
                "AppExit, reason: x @ src/Caf\xC3\xA9\\.cpp:1 in f");
}

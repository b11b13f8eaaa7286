/*
 * Pins down how a level number becomes a bit mask and how levels and masks are turned into the
 * texts used in log records and level listings.
 */
#include <gtest/gtest.h>

#include "BvLogV2/LogLevels.h"

TEST(LogLevelsTest, LevelToMask)
{
    // Level n sets the n lowest bits, so 5 gives 0x1F; zero and below give no bits, 32 and above
    // give all of them.
    const std::pair<int, unsigned> cases[] = {
        {-3, 0}, {0, 0}, {1, 0x1}, {5, 0x1F}, {16, 0xFFFF}, {31, 0x7FFFFFFF}, {32, 0xFFFFFFFF}, {40, 0xFFFFFFFF},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BvLogV2::LevelToMask(static_cast<BvLogV2::LogLevel>(c.first)), c.second) << c.first;
}

TEST(LogLevelsTest, LevelNames)
{
    EXPECT_EQ(BvLogV2::LogLevelToString(0), "Off");
    EXPECT_EQ(BvLogV2::LogLevelToString(4), "LogTraceOnce");
    EXPECT_EQ(BvLogV2::LogLevelToString(16), "User");
    EXPECT_EQ(BvLogV2::LogLevelToString(9), "9");
}

TEST(LogLevelsTest, MaskTexts)
{
    // An unbroken run of bits from the lowest up is shown as its top level and a bracket. Other
    // masks are shown in hex with their levels from high to low: 0x5 has bits 1 and 3, hence
    // LogError/Important.
    const std::pair<unsigned, const char*> cases[] = {
        {0x0, "Off"},
        {0x1, "Important]"},
        {0x3, "Error]"},
        {0x1F, "Warning]"},
        {0x7F, "Info]"},
        {0xFF, "LogTrace]"},
        {0xFFFF, "User]"},
        {0x1FF, "9]"},
        {0xFFFFFFFF, "32]"},
        {0x2, "0x00000002 (Error)"},
        {0x5, "0x00000005 (LogError/Important)"},
        {0x8000, "0x00008000 (User)"},
        {0x8001, "0x00008001 (User/Important)"},
        {0x80000000, "0x80000000 (32)"},
        {0x1FE, "0x000001fe (9/LogTrace/Info/LogInfo/Warning/LogTraceOnce/LogError/Error)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BvLogV2::LevelMaskToString(c.first), c.second) << std::hex << c.first;
}

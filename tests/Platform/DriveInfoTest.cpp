/*
 * Checks the byte-order reversals of 32-bit and 16-bit values, then the text a drive description
 * gives for its kind and its sizes.
 */
#include <gtest/gtest.h>

#include "Platform/DriveInfo.h"
#include "Platform/PlatformByteOrder.h"

TEST(ByteOrderTest, Reversal)
{
    EXPECT_EQ(Platform::RevertBytesInDword(0x11223344u), 0x44332211u);
    // The lowest byte, 0x80, moves to the top and sets the high bit, so the expected value is
    // unsigned.
    EXPECT_EQ(Platform::RevertBytesInDword(0xFF000080u), 0x800000FFu);
    EXPECT_EQ(Platform::RevertBytesInWord(0x1122), 0x2211);
    EXPECT_EQ(Platform::RevertBytesInWord(0x00FF), 0xFF00);
}

TEST(DriveInfoTest, KindTexts)
{
    using T = Platform::DriveInfo;
    EXPECT_EQ(T::TypeToString(T::Removable), L"Removable");
    EXPECT_EQ(T::TypeToString(T::Fixed), L"Fixed");
    EXPECT_EQ(T::TypeToString(T::Remote), L"Remote");
    EXPECT_EQ(T::TypeToString(T::CDRom), L"CD-Rom");
    EXPECT_EQ(T::TypeToString(T::RAM), L"RAM");
    // Numbers cast to the type that match no named kind must give a text too.
    EXPECT_EQ(T::TypeToString(T::Type(3)), L"Unknown");
    EXPECT_EQ(T::TypeToString(T::Type(0)), L"Unknown");
    EXPECT_EQ(T::TypeToString(T::Type(32)), L"Unknown");
}

TEST(DriveInfoTest, TextForm)
{
    Platform::DriveInfo d;
    d.m_name = L"Disk1";
    d.m_type = Platform::DriveInfo::Fixed;
    // Sizes scale by 1024: 1073741824 is 1024^3, so 1.0G; 1536 / 1024 is 1.5K; 100 stays below
    // 1024 and gets no unit.
    d.m_totalSpace = 1073741824;
    d.m_freeSpace = 1536;
    d.m_availableSpace = 100;
    EXPECT_EQ(d.ToString(), L"Drive Disk1 Fixed, total space: 1.0G, free space: 1.5K, available: 100");
}

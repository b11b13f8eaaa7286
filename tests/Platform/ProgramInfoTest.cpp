/*
 * Checks how MacSpec::ProgramInfo is filled from a dict node in which a key element is followed by
 * its value element. FromDict parses an XML text and passes the node on, and the tests compare the
 * resulting wide-string fields. Keys that are absent leave their fields empty.
 */
#include <string>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "Platform/MacImpl/ProgramInfo.h"

namespace
{
    MacSpec::ProgramInfo FromDict(const char* dict)
    {
        pugi::xml_document doc;
        EXPECT_TRUE(doc.load_string(dict));
        // doc dies on return, so the result must hold copies of the texts, not pointers into the
        // tree.
        return MacSpec::ProgramInfo(doc.child("dict"));
    }
}

TEST(ProgramInfoTest, TakesTheEightKeys)
{
    // The date is expected as its plain text, and the ninth key, obtained_from, must not disturb
    // the eight fields.
    const MacSpec::ProgramInfo p = FromDict(
        "<dict><key>_name</key><string>Mail</string><key>app_store</key><string>no</string>"
        "<key>has64BitIntelCode</key><string>yes</string><key>info</key><string>Mail 16</string>"
        "<key>lastModified</key><date>2023-01-02T03:04:05Z</date><key>path</key><string>/A/Mail.app</string>"
        "<key>runtime_environment</key><string>arch_x86</string><key>version</key><string>16.0</string>"
        "<key>obtained_from</key><string>apple</string></dict>");
    EXPECT_EQ(p.name, L"Mail");
    EXPECT_EQ(p.appStore, L"no");
    EXPECT_EQ(p.has64BitIntelCode, L"yes");
    EXPECT_EQ(p.info, L"Mail 16");
    EXPECT_EQ(p.lastModified, L"2023-01-02T03:04:05Z");
    EXPECT_EQ(p.path, L"/A/Mail.app");
    EXPECT_EQ(p.runtimeEnvironment, L"arch_x86");
    EXPECT_EQ(p.version, L"16.0");
}

TEST(ProgramInfoTest, EdgeCases)
{
    const MacSpec::ProgramInfo some =
        FromDict("<dict><key>_name</key><string>Mail</string><key>version</key><string>13.0</string></dict>");
    EXPECT_EQ(some.name, L"Mail");
    EXPECT_EQ(some.version, L"13.0");
    EXPECT_EQ(some.path, L"");
    EXPECT_EQ(some.info, L"");

    // Key names are matched with their case, so Version does not fill version.
    EXPECT_EQ(FromDict("<dict><key>Version</key><string>1</string></dict>").version, L"");
    EXPECT_EQ(FromDict("<dict><key>version</key><string>1</string><key>version</key><string>2</string></dict>").version,
              L"2");

    // The last path has no value after it: it empties the field that the first one set to /p.
    const MacSpec::ProgramInfo cut =
        FromDict("<dict><key>path</key><string>/p</string><key>_name</key><string>N</string><key>path</key></dict>");
    EXPECT_EQ(cut.name, L"N");
    EXPECT_EQ(cut.path, L"");

    EXPECT_EQ(FromDict("<dict/>").name, L"");
    // The two UTF-8 bytes C3 A9 become the one wide character E9.
    EXPECT_EQ(FromDict("<dict><key>_name</key><string>\xC3\xA9</string></dict>").name, std::wstring(1, 0xE9));
    EXPECT_EQ(MacSpec::ProgramInfo(pugi::xml_node()).name, L"");
}

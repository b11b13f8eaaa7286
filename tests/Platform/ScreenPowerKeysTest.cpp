#include <cstdlib>
#include <string>

#include <QtCore/qnamespace.h>
#include <gtest/gtest.h>

#include "ESS/EssAssertElse.h"
#include "Platform/MacImpl/CoreGraphics.h"
#include "Platform/MacImpl/IOKitPower.h"
#include "Platform/PlatformKeys.h"
#include "Platform/PlatformPower.h"
#include "Platform/PlatformScreen.h"
#include "StandInTestHelpers.h"

namespace
{
    MacStandIn::Display MakeDisplay(CGRect bounds, CGSize mm, boost::optional<double> scale)
    {
        MacStandIn::Display d;
        d.bounds = bounds;
        d.sizeMm = mm;
        d.backingScaleFactor = scale;
        return d;
    }
}

TEST(ScreenTest, PrimaryMonitorInPixels)
{
    PlatformTest::StandInScope standIn;
    // The third case in numbers, at scale 1.5: the left edge is -10.7 * 1.5 = -16.05, cut to -16,
    // and the top 30.75, cut to 30. The size is 151.35 x 75.45, cut to 151 x 75. The edges add the
    // cut values: 30 + 75 = 105 for the bottom, where the uncut sum 106.2 would give 106. The dpi
    // uses cut values too: 151 * 25.4 / 25 = 153.4, so 153.
    const struct
    {
        MacStandIn::Display display;
        Platform::MonitorInfo expected;  // mm, pixels, dpi, rectangle (the work area is the same)
    } cases[] = {
        // Scale 2: 1440 x 900 points are 2880 x 1800 pixels.
        {MakeDisplay({{0, 0}, {1440, 900}}, {286, 179}, 2.0),
         {286, 179, 2880, 1800, 255, 255, 0, 0, 2880, 1800, 0, 0, 2880, 1800}},
        // A screen that reports no scale counts as 1; an unknown physical size gives 0 dpi.
        {MakeDisplay({{0, 0}, {1920, 1080}}, {0, 0}, boost::none),
         {0, 0, 1920, 1080, 0, 0, 0, 0, 1920, 1080, 0, 0, 1920, 1080}},
        // Products and sums are truncated toward zero.
        {MakeDisplay({{-10.7, 20.5}, {100.9, 50.3}}, {25.9, 12.7}, 1.5),
         {25, 12, 151, 75, 153, 158, -16, 30, 135, 105, -16, 30, 135, 105}},
    };
    for (const auto& c : cases)
    {
        // The display changes from case to case, so GetPrimaryMonitor must read it anew on every
        // call and not keep an earlier answer.
        MacStandIn::SetMainDisplay(c.display);
        const Platform::MonitorInfo m = Platform::GetPrimaryMonitor();
        const Platform::MonitorInfo& e = c.expected;
        EXPECT_EQ(m.m_widthMm, e.m_widthMm);
        EXPECT_EQ(m.m_heightMm, e.m_heightMm);
        EXPECT_EQ(m.m_width, e.m_width);
        EXPECT_EQ(m.m_height, e.m_height);
        EXPECT_EQ(m.m_dpiX, e.m_dpiX);
        EXPECT_EQ(m.m_dpiY, e.m_dpiY);
        EXPECT_EQ(m.m_left, e.m_left);
        EXPECT_EQ(m.m_top, e.m_top);
        EXPECT_EQ(m.m_right, e.m_right);
        EXPECT_EQ(m.m_bottom, e.m_bottom);
        EXPECT_EQ(m.m_workLeft, e.m_workLeft);
        EXPECT_EQ(m.m_workTop, e.m_workTop);
        EXPECT_EQ(m.m_workRight, e.m_workRight);
        EXPECT_EQ(m.m_workBottom, e.m_workBottom);
    }
}

TEST(ScreenTest, FixedAnswers)
{
    EXPECT_EQ(Platform::IconExtension(), ".icns");
    EXPECT_FALSE(Platform::MouseLbPressed());
    EXPECT_FALSE(Platform::DirectXHALExist());
    EXPECT_FALSE(Platform::SetupScreenHighDpiAwareness());
    EXPECT_TRUE(Platform::ProcessScreenScaleFactorDetermination(true).empty());
    // Equal addresses: both arguments give a reference to the same object.
    EXPECT_EQ(&Platform::ProcessScreenScaleFactorDetermination(false),
              &Platform::ProcessScreenScaleFactorDetermination(true));
    EXPECT_EQ(Platform::MonitorToString(), L"");
}

TEST(ScreenTest, ASetPixelRatioIsReadBackWithoutReport)
{
    Platform::SetDevicePixelRatioF(2.0);
    EXPECT_EQ(Platform::GetDevicePixelRatioF(), 2.0);
    // A second value replaces the first. The last one stays set after the test.
    Platform::SetDevicePixelRatioF(1.25);
    EXPECT_EQ(Platform::GetDevicePixelRatioF(), 1.25);
}

// googletest runs suites whose names end in DeathTest before the others, so the ratio is still
// unset here although the test above sets it.
TEST(ScreenDeathTest, AnUnsetPixelRatioIsReportedAndReadsAsOne)
{
    EXPECT_DEATH(Platform::GetDevicePixelRatioF(),
                 "Assertion 'pratio > 0\\.0' failed at '.*PlatformScreen\\.cpp:[0-9]+ in .*GetDevicePixelRatioF.*'; "
                 "info 'DevicePixelRatio isn't initialized but attemption to read'");

    // With a policy that only collects, the caller goes on with 1.0.
    class Collect : public ESS::AssertElse::IHook
    {
    public:
        // Assertions off but information wanted: the report goes to PutInformation and the failing
        // call returns to its caller.
        bool EnableAssertions() override { return false; }
        bool NeedInformation(const ESS::CppLocation&) override { return true; }
        void PutInformation(const std::wstring& text) override { m_text = text; }
        std::wstring m_text;
    };
    // Runs in the child process of EXPECT_EXIT, so the hook does not stay installed in the test
    // process. The exit code carries the result: 0 if the ratio read as 1.0 and the collected text
    // names the condition.
    auto child = []() {
        static Collect policy;
        ESS::AssertElse::SetHook(policy);
        const double ratio = Platform::GetDevicePixelRatioF();
        std::exit(ratio == 1.0 && policy.m_text.find(L"pratio > 0.0") != std::wstring::npos ? 0 : 1);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

TEST(PowerTest, OnePreventionHeldUntilOneRelease)
{
    ASSERT_TRUE(Platform::PreventSleep(false));  // a release without an assertion
    EXPECT_TRUE(Platform::PreventSleep(true));
    // The repeated call succeeds without creating a second assertion.
    EXPECT_TRUE(Platform::PreventSleep(true));
    std::vector<MacStandIn::PowerAssertion> held = MacStandIn::HeldPowerAssertions();
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].type, L"PreventUserIdleSystemSleep");
    EXPECT_EQ(held[0].level, 255u);
    EXPECT_EQ(held[0].name, L"Media used.");
    // Preventions are not counted: one release ends what two calls asked for.
    EXPECT_TRUE(Platform::PreventSleep(false));
    EXPECT_TRUE(MacStandIn::HeldPowerAssertions().empty());
}

TEST(PowerTest, AFailedCreationIsTriedAgainNextTime)
{
    ASSERT_TRUE(Platform::PreventSleep(false));
    // The failure stays in force until it is set back to success below. A failed attempt must not
    // be remembered as held, or the next call would return true with nothing created.
    MacStandIn::SetPowerAssertionFailure(kIOReturnError);
    EXPECT_FALSE(Platform::PreventSleep(true));
    MacStandIn::SetPowerAssertionFailure(kIOReturnSuccess);
    EXPECT_TRUE(MacStandIn::HeldPowerAssertions().empty());
    EXPECT_TRUE(Platform::PreventSleep(true));
    EXPECT_EQ(MacStandIn::HeldPowerAssertions().size(), 1u);
    EXPECT_TRUE(Platform::PreventSleep(false));
}

TEST(KeysTest, EveryKeyOfTheTable)
{
    // Native code 0 is a real key (Key_A), so an unmapped key has to be reported as -1 and a
    // mapped one tested with >= 0. Native codes may repeat: Key_Home and Key_HomePage both give
    // 115.
    const struct
    {
        int qt;
        int native;
    } table[] = {
        {Qt::Key_A, 0}, {Qt::Key_B, 11}, {Qt::Key_C, 8}, {Qt::Key_D, 2}, {Qt::Key_E, 14}, {Qt::Key_F, 3},
        {Qt::Key_G, 5}, {Qt::Key_H, 4}, {Qt::Key_I, 34}, {Qt::Key_J, 38}, {Qt::Key_K, 40}, {Qt::Key_L, 37},
        {Qt::Key_M, 46}, {Qt::Key_N, 45}, {Qt::Key_O, 31}, {Qt::Key_P, 35}, {Qt::Key_Q, 12}, {Qt::Key_R, 15},
        {Qt::Key_S, 1}, {Qt::Key_T, 17}, {Qt::Key_U, 32}, {Qt::Key_V, 9}, {Qt::Key_W, 13}, {Qt::Key_X, 7},
        {Qt::Key_Y, 16}, {Qt::Key_Z, 6},
        {Qt::Key_0, 29}, {Qt::Key_1, 18}, {Qt::Key_2, 19}, {Qt::Key_3, 20}, {Qt::Key_4, 21}, {Qt::Key_5, 23},
        {Qt::Key_6, 22}, {Qt::Key_7, 26}, {Qt::Key_8, 28}, {Qt::Key_9, 25},
        {Qt::Key_Space, 49}, {Qt::Key_Asterisk, 67}, {Qt::Key_Plus, 69}, {Qt::Key_Comma, 43},
        {Qt::Key_Minus, 27}, {Qt::Key_Period, 65}, {Qt::Key_Slash, 44}, {Qt::Key_Equal, 24},
        {Qt::Key_Escape, 53}, {Qt::Key_Tab, 48}, {Qt::Key_Backspace, 51}, {Qt::Key_Return, 36},
        {Qt::Key_Delete, 117}, {Qt::Key_Clear, 71}, {Qt::Key_Home, 115}, {Qt::Key_Left, 123},
        {Qt::Key_Up, 126}, {Qt::Key_Right, 124}, {Qt::Key_Down, 125}, {Qt::Key_PageUp, 116},
        {Qt::Key_PageDown, 121}, {Qt::Key_Help, 114}, {Qt::Key_HomePage, 115},
        {Qt::Key_Shift, 56}, {Qt::Key_Control, 55}, {Qt::Key_Meta, 59}, {Qt::Key_Alt, 58},
        {Qt::Key_CapsLock, 57},
        {Qt::Key_VolumeDown, 73}, {Qt::Key_VolumeMute, 74}, {Qt::Key_VolumeUp, 72},
        {Qt::Key_F1, 122}, {Qt::Key_F2, 120}, {Qt::Key_F3, 99}, {Qt::Key_F4, 118}, {Qt::Key_F5, 96},
        {Qt::Key_F6, 97}, {Qt::Key_F7, 98}, {Qt::Key_F8, 100}, {Qt::Key_F9, 101}, {Qt::Key_F10, 109},
        {Qt::Key_F11, 103}, {Qt::Key_F12, 111}, {Qt::Key_F13, 105}, {Qt::Key_F14, 107}, {Qt::Key_F15, 113},
        {Qt::Key_F16, 106}, {Qt::Key_F17, 64}, {Qt::Key_F18, 79}, {Qt::Key_F19, 80}, {Qt::Key_F20, 90},
    };
    static_assert(sizeof(table) / sizeof(table[0]) == 87, "the whole table");
    for (const auto& row : table)
        EXPECT_EQ(Platform::MapQTKeyCodeToNative(row.qt), row.native) << "Qt key 0x" << std::hex << row.qt;

    // Everything else maps to nothing: characters, then Qt's function and multimedia keys.
    int mapped = 0;
    // The two ranges do not overlap, since Key_Escape is 0x01000000, so no key is counted twice.
    // Every row was found above; a total equal to the number of rows therefore leaves no further
    // mapped key in either range.
    for (int key = 0; key < 0x10000; ++key)
        mapped += Platform::MapQTKeyCodeToNative(key) >= 0 ? 1 : 0;
    for (int key = Qt::Key_Escape; key < Qt::Key_Escape + 0x20000; ++key)
        mapped += Platform::MapQTKeyCodeToNative(key) >= 0 ? 1 : 0;
    EXPECT_EQ(mapped, 87);
}

TEST(KeysTest, KeysOutsideTheTable)
{
    // The casts give the braced list one element type, which the loop needs. Key_unknown and -5
    // lie outside the ranges scanned above, and Key_Enter is a different key from the mapped
    // Key_Return.
    for (int key : {0, int(Qt::Key_End), int(Qt::Key_Enter), int(Qt::Key_Insert), int(Qt::Key_Semicolon),
                    int(Qt::Key_BracketLeft), int(Qt::Key_F21), int(Qt::Key_unknown), -5})
        EXPECT_EQ(Platform::MapQTKeyCodeToNative(key), -1) << key;
}

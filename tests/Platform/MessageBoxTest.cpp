/*
 * Checks what the message box functions hand to the system alert and how the crash question turns
 * the answer into a bool. Reply() sets the answer before the call, and Last() fetches the recorded
 * alert after it. Level, texts and buttons are then compared as wide strings.
 */
#include <string>

#include <gtest/gtest.h>

#include "Platform/PlatformMessageBox.h"
#include "StandInTestHelpers.h"

namespace
{
    // ASSERT_TRUE cannot be used in a function that returns a value, so a missing alert is noted
    // as a failure and a blank one is returned, which spares the caller an empty optional.
    MacStandIn::ShownAlert Last()
    {
        const boost::optional<MacStandIn::ShownAlert> a = MacStandIn::LastAlert();
        EXPECT_TRUE(a);
        return a ? *a : MacStandIn::ShownAlert();
    }

    void Reply(SInt32 status, CFOptionFlags response) { MacStandIn::SetAlertReply(MacStandIn::AlertReply{status, response}); }
}

TEST(MessageBoxTest, ANoteAlertNeverBlocksAndGoesToStandardError)
{
    PlatformTest::StandInScope standIn;
    testing::internal::CaptureStderr();
    Platform::ShowMessageBox("Logging will be stopped.", "Cannot write to log.");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Cannot write to log."), std::string::npos);
    EXPECT_NE(err.find("Logging will be stopped."), std::string::npos);

    const MacStandIn::ShownAlert a = Last();
    EXPECT_EQ(a.level, kCFUserNotificationNoteAlertLevel);
    EXPECT_EQ(a.header, L"Cannot write to log.");
    EXPECT_EQ(a.message, L"Logging will be stopped.");
    EXPECT_TRUE(a.defaultButton.empty() && a.alternateButton.empty() && a.otherButton.empty());
}

TEST(MessageBoxTest, TextEncodings)
{
    PlatformTest::StandInScope standIn;
    Platform::ShowMessageBox(L"\u0416 \U0001F600", L"Caption \u00E9");
    EXPECT_EQ(Last().message, L"\u0416 \U0001F600");
    EXPECT_EQ(Last().header, L"Caption \u00E9");

    // In Mac Roman the byte 0x8E is é; a null caption becomes an empty header.
    Platform::ShowMessageBox("caf\x8E", nullptr);  // narrow texts are Mac Roman
    EXPECT_EQ(Last().message, L"caf\u00E9");
    EXPECT_EQ(Last().header, L"");
}

TEST(MessageBoxTest, CrashQuestion)
{
    PlatformTest::StandInScope standIn;
    // Filled beforehand so that a call that cleared or rewrote it would show up in the last check.
    std::string details = "kept";
    Reply(0, kCFUserNotificationAlternateResponse);
    EXPECT_FALSE(Platform::ShowCrashDialog(nullptr, "Crash", details));
    MacStandIn::ShownAlert a = Last();
    EXPECT_EQ(a.level, kCFUserNotificationCautionAlertLevel);
    EXPECT_EQ(a.header, L"Crash");
    EXPECT_EQ(a.message, L"Do you want to send crash report?");
    EXPECT_EQ(a.defaultButton, L"Send");
    EXPECT_EQ(a.alternateButton, L"Cancel");
    EXPECT_EQ(a.otherButton, L"");

    // With a text given, the question follows it after a blank line; the null text above left the
    // question alone.
    Reply(0, kCFUserNotificationDefaultResponse);
    EXPECT_TRUE(Platform::ShowCrashDialog("It failed.", "Crash", details));
    EXPECT_EQ(Last().message, L"It failed.\n\nDo you want to send crash report?");
    EXPECT_EQ(details, "kept");
}

TEST(MessageBoxTest, AnAlertThatCouldNotBeShownIsNeverConsent)
{
    PlatformTest::StandInScope standIn;
    std::string details;
    EXPECT_FALSE(Platform::ShowCrashDialog("x", "y", details));  // the default: nobody to answer
    // The default response has the value 0 and stands for Send, so the status must be looked at
    // first: a failed call could otherwise pass for a yes.
    Reply(-1, kCFUserNotificationDefaultResponse);
    EXPECT_FALSE(Platform::ShowCrashDialog("x", "y", details));
}

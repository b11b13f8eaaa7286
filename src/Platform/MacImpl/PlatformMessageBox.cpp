/*
 * Shows modal system alerts through CFUserNotification. Both message box overloads turn their
 * texts into CoreFoundation strings, pass them to one note alert and release them afterwards. The
 * crash dialog builds its own two-button caution alert and reports which button was chosen.
 */
#include "Platform/PlatformMessageBox.h"

#include "Platform/MacImpl/CFObject.h"
#include "Platform/MacImpl/SystemServices.h"

namespace
{
    const char* const c_crashQuestion = "Do you want to send crash report?";

    // Narrow texts are Mac Roman; a null text stays null.
    CFStringRef NarrowString(const char* text)
    {
        // The created string belongs to the caller, which hands it to Release once the alert is
        // done.
        return text == nullptr ? nullptr : CFStringCreateWithCString(nullptr, text, kCFStringEncodingMacRoman);
    }

    void Release(CFStringRef s)
    {
        // CFRelease must not be given null, which NarrowString returns for a null text.
        if (s != nullptr)
            CFRelease(s);
    }

    // A note alert with the system's single default button.
    void ShowNote(CFStringRef text, CFStringRef caption)
    {
        CFOptionFlags response = 0;
        // The leading 0 is the timeout: the alert never expires and the call blocks until the user
        // answers.
        CFUserNotificationDisplayAlert(0, kCFUserNotificationNoteAlertLevel, nullptr, nullptr, nullptr, caption, text,
                                       nullptr, nullptr, nullptr, &response);
    }
}

void Platform::ShowMessageBox(const char* text, const char* caption)
{
    CFStringRef header = NarrowString(caption);
    CFStringRef message = NarrowString(text);
    ShowNote(message, header);
    Release(header);
    Release(message);
}

void Platform::ShowMessageBox(const std::wstring& text, const std::wstring& caption)
{
    CFStringRef header = MacSpec::CreateCFString(caption);
    CFStringRef message = MacSpec::CreateCFString(text);
    ShowNote(message, header);
    Release(header);
    Release(message);
}

bool Platform::ShowCrashDialog(const char* text, const char* caption, std::string&)
{
    // A null text leaves the question alone; otherwise a blank line separates the two.
    const std::string question = text != nullptr ? std::string(text) + "\n\n" + c_crashQuestion : c_crashQuestion;
    CFStringRef header = NarrowString(caption);
    CFStringRef message = NarrowString(question.c_str());
    CFOptionFlags response = 0;
    const SInt32 status =
        CFUserNotificationDisplayAlert(0, kCFUserNotificationCautionAlertLevel, nullptr, nullptr, nullptr, header,
                                       message, CFSTR("Send"), CFSTR("Cancel"), nullptr, &response);
    Release(header);
    Release(message);
    // Only an alert that was shown and answered with the default button is a "Send".
    return status == 0 && response == kCFUserNotificationDefaultResponse;
}

#pragma once
// Modal alerts and the crash-report question. On macOS they block the calling thread until the
// user answers; on this platform they never block (see MacImpl/SystemServices.h): the texts go to
// the standard error stream and the answer is the scripted one.

#include <string>

namespace Platform
{
    // A note alert with one default button.
    void ShowMessageBox(const char* text, const char* caption);
    void ShowMessageBox(const std::wstring& text, const std::wstring& caption);

    // Asks "Do you want to send crash report?" (after 'text' when given) with "Send" and "Cancel".
    // True only for an answered "Send": an alert that could not be shown never counts as consent.
    // 'details' is left unchanged.
    bool ShowCrashDialog(const char* text, const char* caption, std::string& details);
}

#pragma once
// The text selected in the application in front, read by making it copy its selection to the
// general pasteboard (a Command-C key stroke) and waiting up to 0.5 s for the pasteboard to change.
// Blocks the calling thread meanwhile. The pasteboard's previous contents are put back afterwards
// when the copy changed it and nobody changed it since.

#include <string>

namespace Platform
{
    // Empty when nothing could be read. Some failures put a message in *errorText (when not null):
    // "Clipboard is not available", "Can't create keyboard event", "Can't get clipboard types",
    // "Can't text from clipboard"; no change of the pasteboard, or no text on it, says nothing.
    std::wstring GetSelectedTextFromForegroundApp(std::wstring* errorText);

    // Whether this process is the frontmost application.
    bool IsCurrentProcessActive();
}

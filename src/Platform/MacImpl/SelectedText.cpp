/*
 * Gets the selected text of the foreground application by sending Command-C and reading what lands
 * on the general pasteboard. The old contents are saved first and put back on exit, provided the
 * pasteboard has not changed again after the copy. The change count drives this: it shows when the
 * copy has arrived and whether the contents are still the ones it made. The call blocks its thread
 * for about half a second at most while it waits for the copy.
 */
#include "Platform/PlatformSelectedText.h"

#include <algorithm>

#include <unistd.h>

#include "Platform/MacImpl/AppKitServices.h"
#include "Platform/MacImpl/CoreGraphics.h"
#include "Platform/MacImpl/NSStringConvert.h"
#include "Platform/MacImpl/PasteboardSaveAndRestore.h"
#include "Utils/FuncRAII.h"

using MacStandIn::NSPasteboard;
using MacStandIn::NSPasteboardItem;

namespace
{
    const CGKeyCode c_keyC = 8;
    const int c_waitSteps = 5;
    const double c_waitStep = 0.1;  // seconds

    std::wstring Fail(std::wstring* errorText, const wchar_t* message)
    {
        if (errorText != nullptr)
            *errorText = message;
        return {};
    }

    // Command-C, key down then key up, at the HID event tap.
    bool PostCopyKeyStroke()
    {
        CGEventRef down = CGEventCreateKeyboardEvent(nullptr, c_keyC, true);
        CGEventRef up = CGEventCreateKeyboardEvent(nullptr, c_keyC, false);
        // Both events must exist before either is posted, so that a key down is not sent without
        // its key up.
        const bool made = down != nullptr && up != nullptr;
        if (made)
        {
            CGEventSetFlags(down, kCGEventFlagMaskCommand);
            CGEventPost(kCGHIDEventTap, down);
            CGEventPost(kCGHIDEventTap, up);
        }
        // One may exist although the other failed, and CFRelease must not be given null.
        for (CGEventRef e : {down, up})
        {
            if (e != nullptr)
                CFRelease(e);
        }
        return made;
    }

    // Up to 0.5 s in steps of 0.1 s, until the change count is above 'before'; false when it
    // stayed. 'now' is the last count seen.
    bool WaitForChange(const NSPasteboard& pboard, std::int64_t before, std::int64_t& now)
    {
        for (int i = 0; i < c_waitSteps; ++i)
        {
            MacStandIn::SleepForTimeInterval(c_waitStep);
            now = pboard.changeCount();
            if (now > before)
                return true;
        }
        return false;
    }
}

std::vector<NSPasteboardItem> MacSpec::SaveAndRestore::save(const NSPasteboard& pboard)
{
    std::vector<NSPasteboardItem> saved;
    for (const NSPasteboardItem& item : pboard.pasteboardItems())
    {
        NSPasteboardItem copy;
        for (const std::wstring& type : item.types())
        {
            // A type that yields no data is skipped, but its item is kept, even when it ends up
            // empty.
            if (const boost::optional<std::string> data = item.dataForType(type))
                copy.setDataForType(*data, type);
        }
        saved.push_back(copy);
    }
    return saved;
}

void MacSpec::SaveAndRestore::restore(NSPasteboard& pboard, const std::vector<NSPasteboardItem>& items)
{
    pboard.clearContents();
    pboard.writeObjects(items);
}

std::wstring Platform::GetSelectedTextFromForegroundApp(std::wstring* errorText)
{
    NSPasteboard* pboard = MacStandIn::GeneralPasteboard();
    if (pboard == nullptr)
        return Fail(errorText, L"Clipboard is not available");
    const std::int64_t before = pboard->changeCount();
    const std::vector<NSPasteboardItem> saved = MacSpec::SaveAndRestore::save(*pboard);
    // The count our copy gave the pasteboard: only while it still has it are its contents ours to
    // put back (a newer copy of someone else stays).
    std::int64_t ours = before;
    // Captures by reference, so it sees the value ours has on exit. With a count of 7 before and 8
    // after the copy, it restores at 8 and leaves the pasteboard alone at 9; returns before ours
    // is set restore nothing.
    const Utils::FuncRAII restore([&]() {
        if (ours != before && pboard->changeCount() == ours)
            MacSpec::SaveAndRestore::restore(*pboard, saved);
    });

    CFStandIn::AutoreleasePool pool;
    if (!PostCopyKeyStroke())
        return Fail(errorText, L"Can't create keyboard event");
    std::int64_t changed = before;
    // No change within the wait gives an empty result with errorText untouched, so an empty result
    // alone does not mean an error.
    if (!WaitForChange(*pboard, before, changed))
        return {};
    ours = changed;

    const boost::optional<std::vector<std::wstring>> types = pboard->types();
    if (!types)
        return Fail(errorText, L"Can't get clipboard types");
    if (std::find(types->begin(), types->end(), NSStringPboardType) == types->end())
        return {};
    MacSpec::NSString* text = pboard->stringForType(NSPasteboardTypeString);
    if (text == nullptr)
        return Fail(errorText, L"Can't text from clipboard");
    // The result is built before the locals are destroyed: the pool goes next, and only then are
    // the old contents restored.
    return PlatformNative::NSStringToWString(text);
}

bool Platform::IsCurrentProcessActive() { return MacStandIn::FrontmostApplicationPid() == getpid(); }

#pragma once
// A stand-in for the CoreGraphics calls of the platform layer, with their names and rules:
// the main display's bounds (points) and physical size (millimetres), and keyboard events
// (CGEventCreateKeyboardEvent returns an event the caller releases with CFRelease).
// Here no display exists unless a test sets one (bounds and size are then zero), and a posted key
// event goes to the "front application" a test installs (by default nobody receives it).

#include <cstdint>

#include <boost/function.hpp>
#include <boost/optional.hpp>

#include "Platform/MacImpl/CoreFoundation.h"

using CGFloat = double;
using CGDirectDisplayID = std::uint32_t;
using CGKeyCode = std::uint16_t;
using CGEventFlags = std::uint64_t;

struct CGPoint { CGFloat x, y; };
struct CGSize { CGFloat width, height; };
struct CGRect { CGPoint origin; CGSize size; };

enum CGEventTapLocation { kCGHIDEventTap = 0, kCGSessionEventTap = 1 };
enum : CGEventFlags { kCGEventFlagMaskCommand = 0x00100000 };

namespace CFStandIn
{
    class KeyboardEvent : public Object
    {
    public:
        KeyboardEvent(CGKeyCode key, bool down) : m_key(key), m_down(down) {}
        const CGKeyCode m_key;
        const bool m_down;
        CGEventFlags m_flags = 0;
    };
}

using CGEventRef = CFStandIn::KeyboardEvent*;
using CGEventSourceRef = const void*;

CGDirectDisplayID CGMainDisplayID();
CGRect CGDisplayBounds(CGDirectDisplayID display);
CGSize CGDisplayScreenSize(CGDirectDisplayID display);

// NULL when keyboard events cannot be made.
CGEventRef CGEventCreateKeyboardEvent(CGEventSourceRef source, CGKeyCode virtualKey, bool keyDown);
void CGEventSetFlags(CGEventRef event, CGEventFlags flags);
void CGEventPost(CGEventTapLocation tap, CGEventRef event);

namespace MacStandIn
{
    struct Display
    {
        CGRect bounds{{0, 0}, {0, 0}};
        CGSize sizeMm{0, 0};
        boost::optional<double> backingScaleFactor;  // none: the screen does not say
    };
    void SetMainDisplay(const boost::optional<Display>& display);  // none: no display
    boost::optional<double> MainScreenBackingScaleFactor();

    struct PostedKeyEvent
    {
        CGEventTapLocation tap;
        CGKeyCode key;
        bool down;
        CGEventFlags flags;
    };
    // Called on the posting thread for every posted event; empty: nobody.
    void SetFrontApplication(const boost::function<void (const PostedKeyEvent&)>& receiver);
    void SetKeyboardEventsAvailable(bool available);
}

/*
 * Answers display queries and delivers keyboard events from process-wide settings that the
 * MacStandIn setters replace. One mutex guards the display, the receiver and the keyboard switch;
 * readers copy what they need under it. An event is created, given flags and then posted, and
 * posting hands a snapshot of it to the installed receiver.
 */
#include "Platform/MacImpl/CoreGraphics.h"

#include <mutex>

#include "ESS/ErrorsSubsystem.h"

namespace
{
    std::mutex g_mutex;
    boost::optional<MacStandIn::Display> g_display;
    boost::function<void (const MacStandIn::PostedKeyEvent&)> g_front;
    bool g_keyboardEvents = true;

    MacStandIn::Display CurrentDisplay()
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // Without a display this yields zero bounds and a zero size, so callers that divide by
        // them must check first.
        return g_display ? *g_display : MacStandIn::Display();
    }
}

CGDirectDisplayID CGMainDisplayID() { return 1; }

CGRect CGDisplayBounds(CGDirectDisplayID) { return CurrentDisplay().bounds; }

CGSize CGDisplayScreenSize(CGDirectDisplayID) { return CurrentDisplay().sizeMm; }

CGEventRef CGEventCreateKeyboardEvent(CGEventSourceRef, CGKeyCode virtualKey, bool keyDown)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // The new event starts with one reference, which belongs to the caller; posting does not
    // consume it.
    return g_keyboardEvents ? new CFStandIn::KeyboardEvent(virtualKey, keyDown) : nullptr;
}

void CGEventSetFlags(CGEventRef event, CGEventFlags flags)
{
    ESS_ASSERT(event != nullptr);
    event->m_flags = flags;
}

void CGEventPost(CGEventTapLocation tap, CGEventRef event)
{
    ESS_ASSERT(event != nullptr);
    boost::function<void (const MacStandIn::PostedKeyEvent&)> front;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // Copied so that the receiver runs without the lock. It may then call back into these
        // functions, such as SetFrontApplication, which would otherwise deadlock on the
        // non-recursive mutex.
        front = g_front;
    }
    if (front)
        front(MacStandIn::PostedKeyEvent{tap, event->m_key, event->m_down, event->m_flags});
}

void MacStandIn::SetMainDisplay(const boost::optional<Display>& display)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_display = display;
}

boost::optional<double> MacStandIn::MainScreenBackingScaleFactor()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // None has two causes: no display is set, or the display has no scale factor.
    return g_display ? g_display->backingScaleFactor : boost::none;
}

void MacStandIn::SetFrontApplication(const boost::function<void (const PostedKeyEvent&)>& receiver)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_front = receiver;
}

void MacStandIn::SetKeyboardEventsAvailable(bool available)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_keyboardEvents = available;
}

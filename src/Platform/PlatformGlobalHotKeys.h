#pragma once
// System-wide keyboard shortcuts: a key with modifiers in Qt terms, an owning handle, and a call
// whenever the user presses the combination, whichever application has the focus. Destroying the
// handle withdraws the shortcut; it waits for a press callback of that shortcut running on
// another thread. Every step is reported as text through the caller's log callback.
//
// Callbacks run without any lock of this module held: they may create and destroy shortcuts,
// their own included. Presses arrive on the thread of the application's event loop.

#include <cstdint>
#include <memory>
#include <string>

#include <boost/function.hpp>

#include "Utils/IBasicInterface.h"

namespace Platform
{
    struct HotKeyDescriptor
    {
        std::int32_t code = 0;  // a Qt key code
        bool alt = false;       // Option
        bool ctrl = false;      // Command, as Qt names it on macOS
        bool shift = false;
        bool meta = false;      // Control

        // "code: 65, alt: 1, ctrl: 0, shift: 0, meta: 0"
        std::wstring ToString() const;
    };

    using OnHotKeyPressed = boost::function<void (const HotKeyDescriptor&)>;

    // An empty handle when the shortcut could not be made (the log says why). An empty log
    // callback is the fatal "boost::bad_function_call".
    std::unique_ptr<Utils::IVirtualDestroy> CreateGlobalHotkey(const HotKeyDescriptor& key,
                                                               const OnHotKeyPressed& onPressed,
                                                               const boost::function<void (const std::wstring&)>& log);
}

#pragma once
// Qt key codes to macOS virtual key codes (the physical key of the same name; Qt's Control is the
// Command key and Qt's Meta the Control key, as Qt names them on macOS). Any thread.

namespace Platform
{
    // -1 for 0 and for keys without a virtual key code here.
    int MapQTKeyCodeToNative(int qtKey);
}

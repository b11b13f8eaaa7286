#pragma once
// Strings of the object runtime to wide text through their UTF-32 little-endian bytes, four
// bytes a character; nil (or a text that does not convert whole) gives the empty text.

#include <string>

#include "Platform/MacImpl/PlatformNative.h"

namespace PlatformNative
{
    inline std::wstring NSStringToWString(MacSpec::NSString* text) { return CFStandIn::Text(text); }
}

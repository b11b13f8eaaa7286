#pragma once
// The entry of the older log interface. Not available on this platform: any call is fatal
// ("Unimplemented!"). Nothing calls it.

namespace BvLogV2
{
    void LLegacyLog(int level, const wchar_t* node, const wchar_t* format, ...);
}

/*
 * Stops the program through ESS_UNIMPLEMENTED without reading its arguments.
 */
#include "BvLogV2/Legacy/BvLogLegacy_MAC.h"

#include "ESS/ErrorsSubsystem.h"

namespace BvLogV2
{
    void LLegacyLog(int, const wchar_t*, const wchar_t*, ...)
    {
        ESS_UNIMPLEMENTED;
    }
}

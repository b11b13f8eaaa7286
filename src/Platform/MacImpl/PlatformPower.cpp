/*
 * Holds at most one power assertion for the process, which keeps an idle system awake; repeated
 * requests share it, so one release ends them all.
 */
#include "Platform/PlatformPower.h"

#include <mutex>

#include "Platform/MacImpl/IOKitPower.h"

namespace
{
    std::mutex g_sleepPreventionMutex;
    IOPMAssertionID g_assertionID = 0;  // 0: none held
}

bool Platform::PreventSleep(bool prevent)
{
    std::lock_guard<std::mutex> lock(g_sleepPreventionMutex);
    if (!prevent)
    {
        if (g_assertionID != 0)
            IOPMAssertionRelease(g_assertionID);
        g_assertionID = 0;
        return true;
    }
    if (g_assertionID != 0)
        return true;
    // Stored only on success, so a failed request can be repeated.
    IOPMAssertionID id = 0;
    if (IOPMAssertionCreateWithName(kIOPMAssertionTypePreventUserIdleSystemSleep, kIOPMAssertionLevelOn,
                                    CFSTR("Media used."), &id) != kIOReturnSuccess)
        return false;
    g_assertionID = id;
    return true;
}

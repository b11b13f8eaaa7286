/*
 * Keeps the power assertions in a plain list behind one mutex: creating appends a record,
 * releasing erases the record with the same id, and reading hands back a copy made under the lock.
 * A preset failure code makes creation return early, before the id counter or the list is touched;
 * releasing takes no notice of it.
 */
#include "Platform/MacImpl/IOKitPower.h"

#include <algorithm>
#include <mutex>

namespace
{
    std::mutex g_powerMutex;
    std::vector<MacStandIn::PowerAssertion> g_powerHeld;
    IOPMAssertionID g_lastPowerId = 0;
    IOReturn g_powerFailure = kIOReturnSuccess;
}

IOReturn IOPMAssertionCreateWithName(CFStringRef assertionType, IOPMAssertionLevel level, CFStringRef name,
                                     IOPMAssertionID* assertionID)
{
    std::lock_guard<std::mutex> lock(g_powerMutex);
    if (g_powerFailure != kIOReturnSuccess)
        return g_powerFailure;
    MacStandIn::PowerAssertion a;
    // Incremented before use, so the first id is 1.
    a.id = ++g_lastPowerId;
    a.type = CFStandIn::Text(assertionType);
    a.level = level;
    a.name = CFStandIn::Text(name);
    g_powerHeld.push_back(a);
    if (assertionID != nullptr)
        *assertionID = a.id;
    return kIOReturnSuccess;
}

IOReturn IOPMAssertionRelease(IOPMAssertionID assertionID)
{
    std::lock_guard<std::mutex> lock(g_powerMutex);
    const auto it = std::find_if(g_powerHeld.begin(), g_powerHeld.end(),
                                 [assertionID](const MacStandIn::PowerAssertion& a) { return a.id == assertionID; });
    // An id that was never given out, or was released already, ends here and leaves the list as it
    // was.
    if (it == g_powerHeld.end())
        return kIOReturnNotFound;
    g_powerHeld.erase(it);
    return kIOReturnSuccess;
}

std::vector<MacStandIn::PowerAssertion> MacStandIn::HeldPowerAssertions()
{
    std::lock_guard<std::mutex> lock(g_powerMutex);
    return g_powerHeld;
}

void MacStandIn::SetPowerAssertionFailure(IOReturn result)
{
    std::lock_guard<std::mutex> lock(g_powerMutex);
    g_powerFailure = result;
}

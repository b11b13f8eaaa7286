#include "Platform/MacImpl/IOKitPower.h"

#include <algorithm>
#include <mutex>

namespace
{
    std::mutex g_mutex;
    std::vector<MacStandIn::PowerAssertion> g_held;
    IOPMAssertionID g_lastId = 0;
    IOReturn g_failure = kIOReturnSuccess;
}

IOReturn IOPMAssertionCreateWithName(CFStringRef assertionType, IOPMAssertionLevel level, CFStringRef name,
                                     IOPMAssertionID* assertionID)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_failure != kIOReturnSuccess)
        return g_failure;
    MacStandIn::PowerAssertion a;
    a.id = ++g_lastId;
    a.type = CFStandIn::Text(assertionType);
    a.level = level;
    a.name = CFStandIn::Text(name);
    g_held.push_back(a);
    if (assertionID != nullptr)
        *assertionID = a.id;
    return kIOReturnSuccess;
}

IOReturn IOPMAssertionRelease(IOPMAssertionID assertionID)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    const auto it = std::find_if(g_held.begin(), g_held.end(),
                                 [assertionID](const MacStandIn::PowerAssertion& a) { return a.id == assertionID; });
    if (it == g_held.end())
        return kIOReturnNotFound;
    g_held.erase(it);
    return kIOReturnSuccess;
}

std::vector<MacStandIn::PowerAssertion> MacStandIn::HeldPowerAssertions()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_held;
}

void MacStandIn::SetPowerAssertionFailure(IOReturn result)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_failure = result;
}

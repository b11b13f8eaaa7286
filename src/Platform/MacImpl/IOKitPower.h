#pragma once
// A stand-in for the IOKit power assertions, with their names and rules: a created assertion is
// held until IOPMAssertionRelease. Here an assertion only records what was asked; tests read the
// held ones and can make creation fail.

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/MacImpl/CoreFoundation.h"

using IOPMAssertionID = std::uint32_t;
using IOPMAssertionLevel = std::uint32_t;
using IOReturn = std::int32_t;

enum : IOReturn
{
    kIOReturnSuccess = 0,
    kIOReturnError = static_cast<IOReturn>(0xE00002BC),
    kIOReturnNotFound = static_cast<IOReturn>(0xE00002F0),
};
enum : IOPMAssertionLevel { kIOPMAssertionLevelOff = 0, kIOPMAssertionLevelOn = 255 };

#define kIOPMAssertionTypePreventUserIdleSystemSleep CFSTR("PreventUserIdleSystemSleep")

IOReturn IOPMAssertionCreateWithName(CFStringRef assertionType, IOPMAssertionLevel level, CFStringRef name,
                                     IOPMAssertionID* assertionID);
IOReturn IOPMAssertionRelease(IOPMAssertionID assertionID);

namespace MacStandIn
{
    struct PowerAssertion
    {
        IOPMAssertionID id = 0;
        std::wstring type;
        IOPMAssertionLevel level = 0;
        std::wstring name;
    };
    std::vector<PowerAssertion> HeldPowerAssertions();
    void SetPowerAssertionFailure(IOReturn result);  // kIOReturnSuccess: creation works
}

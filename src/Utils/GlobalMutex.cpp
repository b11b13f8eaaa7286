/*
 * Wraps one recursive mutex: a thread may nest locks, unlocking once per lock.
 */
#include "Utils/GlobalMutex.h"

#include "Platform/PlatformMutex.h"

namespace
{
    Platform::RecursiveMutex g_mutex;  // made during static initialisation
}

void Utils::GlobalMutextLock() { g_mutex.lock(); }

void Utils::GlobalMutextUnlock() { g_mutex.unlock(); }

/*
 * Writes the current date and time in a loop, with the stream and the wait supplied by the caller.
 */
#include "Utils/QtDateTimeSelfTest.h"

#include <iostream>

#include "Platform/PlatformTime.h"
#include "Utils/QtDateTime.h"

void Utils::DtCaptureVisualCheck()
{
    DtCaptureVisualCheck(std::cout, &Platform::ThreadSleep);
}

void Utils::DtCaptureVisualCheck(std::ostream& out, const std::function<void (unsigned int ms)>& sleep)
{
    for (int i = 0; i < 32; ++i)
    {
        // One capture serves both parts, so they belong to the same instant.
        const QtDateTime now = QtDateTime::CurrentDateTime();
        out << now.GetDate().ToString("d.M.yyyy") << ' ' << now.GetTime().ToString("H:mm:ss.zzz") << '\n';
        out.flush();
        sleep(200);
    }
}

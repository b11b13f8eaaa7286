#include "Platform/ThreadStartError.h"

#include <cstring>

std::string Platform::ThreadStartErrorText(const std::string& name, int error)
{
    char buffer[128] = {};
    // The GNU form returns the text (maybe a static one), never fails.
    const char* reason = ::strerror_r(error, buffer, sizeof(buffer));
    return "Can't start thread " + name + ": " + reason;
}

void Platform::RaiseThreadStartError(const std::string& name, int error)
{
    ESS_THROW(ThreadStartError, ThreadStartErrorText(name, error));
}

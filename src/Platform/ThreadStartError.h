#pragma once
// The error of a thread the system could not make (a process cap reached, no memory), raised by
// the classes that start their thread in a constructor or a start call returning nothing
// (message threads, thread runners, the timer and network threads). Its text is
// "Can't start thread <name>: <the system's reason>"; whoever decides whether the work can go on
// without that thread catches it (the entry fails, a part stays off). Any thread.

#include <string>

#include "ESS/ErrorsSubsystem.h"

namespace Platform
{
    ESS_TYPEDEF(ThreadStartError);

    // "Can't start thread <name>: <strerror(error)>".
    std::string ThreadStartErrorText(const std::string& name, int error);

    [[noreturn]] void RaiseThreadStartError(const std::string& name, int error);
}

#pragma once
// The start-up steps after the channel driver exists, on the host's entry thread: the
// application start with the module's path as its command line, the abnormal-exit recorder,
// configuration and folders, the crash hook, the log set-up and the client mode the
// configuration selects; each handle they return goes to VMware::Client::AddClientObject.
//
// The module defines it in FrameworkStart.cpp; a program linking the plug-in's libraries
// defines its own (the probe module of the tests starts a probe client here). It may raise.

namespace VMware::Client
{
    // true when every step completed.
    bool StartFrameworkAndClient();
}

#pragma once
// What the diagnostic entry modes need of the framework before they run: the application set-up
// of a VDI module in the running executable's folder ("config.ini" there, empty company and
// product names, VDI mode VMware) and the log set-up from its configuration, each made once per
// process on the entry's thread; and their settings, read from config.ini by name.

#include <string>

#include "AppUtils/Base/QuorelAppMode.h"

namespace Tests
{
    // Sets the framework up in the given VDI mode unless a set-up exists already (then nothing
    // changes). Exceptions of the set-up pass to the caller.
    void SetupAsVdiModule(AppUtils::QuorelAppMode mode);

    // The log set-up from the set-up's config.ini and folders (AppUtils::SetupLogFromConfig): the
    // configured console, file and UDP outputs take the early log over and its temporary file is
    // deleted. The returned handle is released at once, so a UDP output leaves again; console and
    // file stay. A second call only logs "SetupLogFromConfig() multi-call". Needs the set-up.
    void SetupLogAsVdiModule();

    // A delay (ms) of config.ini's key 'key': 'defaultMs' when the key is absent; a value that is
    // no whole number from 1 to 1296000000 is logged (Warning) and the default is used.
    int DelaySetting(const std::string& key, int defaultMs);
}

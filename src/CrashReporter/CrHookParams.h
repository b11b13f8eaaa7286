#pragma once
// The crash hook's parameters and attachments (see CrHook.h). Plain values.

#include <string>

#include <boost/filesystem/path.hpp>

#include "BvMeta/SmartEnum.h"

namespace CrashReporter
{
    // How a Windows build would catch crashes; on this platform all three behave alike.
    BV_SMART_ENUM_SEQ(WinHookMode, Off, Internal, Procdump);

    struct HookParams
    {
        bool m_leading = false;                 // stored; nothing reads it here
        boost::filesystem::path m_reportFolder; // where reports go; made when missing
        bool m_fullDump = false;                // for the dump, which this platform never makes
        int m_crashCount = 0;                   // stored; nothing reads it here
        bool m_noOsDialog = false;              // calls DisableOsCrashDialog at installation
        WinHookMode m_mode = WinHookMode::Procdump;
    };

    // A file a report names (its path, not its content) under "attach-" + the name.
    struct AttachedFile
    {
        boost::filesystem::path m_file;
        std::string m_name;
    };
}

#pragma once
// Process identity, standard folders and small console queries.

#include <cstdint>
#include <memory>
#include <string>

#include <boost/filesystem/path.hpp>
#include <boost/optional.hpp>

#include "Platform/PlatformThread.h"
#include "Utils/IBasicInterface.h"

namespace Platform
{
    std::int64_t GetOwnPID();
    boost::optional<std::int64_t> GetParentPID();
    std::wstring OwnExeName(const std::wstring& hint);  // always empty here

    // $XDG_DATA_HOME, else <GetUserDirectory()>/.local/share; empty when there is no user folder.
    boost::filesystem::path GetRootAppDataDirectory();
    boost::filesystem::path GetTempDirectory();
    // $HOME when it is set and not empty, else the password database's folder of the user.
    std::string GetUserDirectory();

    std::wstring PatchExecutivePath(const std::string& path);  // the path read as UTF-8
    char PathSeparator();
    std::size_t PlatformDataAlign(std::size_t size);

    int KeyWasPressed();  // next waiting character of standard input, or -1
    // Run "clear" and "reboot" from PATH as ProgramRun programs and wait for their end.
    void ClearScreen();
    void ExecReboot();
    bool InsideIrqContext();

    struct HeapState
    {
        std::int64_t a = 0, b = 0, c = 0;
    };
    HeapState GetHeapState();

    // A snapshot of the process's threads; none exists on this platform.
    class IProcSnapshot : public Utils::IBasicInterface
    {
    public:
        virtual std::string ThreadPriority(Thread::ThreadID id) = 0;
        virtual int ThreadCount() = 0;
        virtual Thread::ThreadID ThreadAt(int index) = 0;
    };
    std::unique_ptr<IProcSnapshot> CreateProcSnapshot();
}

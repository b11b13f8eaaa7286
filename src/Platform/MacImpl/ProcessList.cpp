/*
 * Reads the process table into name and pid pairs, and finds a running process by its executable's
 * name. The search takes a new list of all users' processes on each call, filters it by the
 * kernel's short name and asks for a path only where that fits. The first match in table order
 * becomes a watcher; a table that can't be read gives null, just like no match.
 */
#include "Platform/MacImpl/ProcessList.h"

#include <cerrno>
#include <cstdlib>

#include <unistd.h>

#include <boost/filesystem/path.hpp>

#include "Platform/MacImpl/ProcessTable.h"
#include "Utils/FuncRAII.h"
#include "Utils/StringHelpers.h"
#include "Utils/StringUtils.h"

namespace
{
    // The file name of the process's executable; empty when unknown.
    std::wstring ExecutableName(pid_t pid)
    {
        char path[PROC_PIDPATHINFO_MAXSIZE] = {};
        if (proc_pidpath(pid, path, sizeof(path)) <= 0)
            return {};
        return Utils::LocaleStringToUnicode(boost::filesystem::path(path).filename().string());
    }
}

int MacSpec::GetProcessList(std::vector<MacProcessInfo>& list, bool allUsers)
{
    list.clear();
    int mib[4] = {CTL_KERN, KERN_PROC, KERN_PROC_ALL, 0};
    unsigned mibLen = 3;
    if (!allUsers)
    {
        mib[2] = KERN_PROC_UID;
        mib[3] = static_cast<int>(getuid());
        mibLen = 4;
    }
    kinfo_proc* buffer = nullptr;
    const Utils::FuncRAII freeBuffer([&buffer]() { std::free(buffer); });
    std::size_t size = 0;
    // The table may grow between the size query and the read. ENOMEM from the read then means the
    // buffer is too small, so the size is asked for again; other errors end the call.
    for (;;)
    {
        if (MacStandIn::Sysctl(mib, mibLen, nullptr, &size) == -1)
            return errno;
        buffer = static_cast<kinfo_proc*>(std::malloc(size));
        if (buffer == nullptr && size != 0)
            return ENOMEM;
        if (MacStandIn::Sysctl(mib, mibLen, buffer, &size) == 0)
            break;
        const int err = errno;
        std::free(buffer);
        // Without this, a failing size query in the next round would return with freeBuffer
        // freeing the same block twice.
        buffer = nullptr;
        if (err != ENOMEM)
            return err;
    }
    for (std::size_t i = 0; i < size / sizeof(kinfo_proc); ++i)
    {
        MacProcessInfo info;
        info.name = Utils::LocaleStringToUnicode(buffer[i].kp_proc.p_comm);
        info.pid = buffer[i].kp_proc.p_pid;
        list.push_back(info);
    }
    return 0;
}

std::unique_ptr<Platform::IProcess> Platform::FindProcess(const std::vector<std::wstring>& names)
{
    std::vector<MacSpec::MacProcessInfo> list;
    if (MacSpec::GetProcessList(list, true) != 0)
        return nullptr;
    for (const MacSpec::MacProcessInfo& process : list)
    {
        for (const std::wstring& name : names)
        {
            // The short name is cut by the kernel: it only has to start the wanted name.
            if (!Utils::StartedWithNoCase(name, process.name))
                continue;
            if (Utils::StringEqualNoCase(ExecutableName(process.pid), name))
                return std::unique_ptr<IProcess>(new MacSpec::ProcessMac(process.pid));
        }
    }
    return nullptr;
}

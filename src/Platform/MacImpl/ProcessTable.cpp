/*
 * Answers process table queries in the manner of sysctl and proc_pidpath, from /proc or from a
 * replacement source. Sysctl reads the whole table afresh for each valid query, filters it, and
 * either reports the size or copies the records out. Nothing is kept between a size query and the
 * read after it, so the two may see different tables. The only shared state is the source
 * function, which is guarded by a mutex and copied out before use.
 */
#include "Platform/MacImpl/ProcessTable.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>

#include <dirent.h>
#include <unistd.h>

#include "Platform/CloseOnExecFile.h"

namespace
{
    std::mutex g_mutex;
    MacStandIn::ProcessSource g_source;

    MacStandIn::ProcessSource Source()
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // A copy is returned so that the source runs without the lock held; a source that calls
        // SetProcessSource would otherwise deadlock.
        return g_source;
    }

    // Entries of /proc such as "self" or "meminfo" are not processes; only names made wholly of
    // digits pass, and an empty name does not.
    bool IsPid(const char* name)
    {
        if (*name == '\0')
            return false;
        for (; *name != '\0'; ++name)
        {
            if (*name < '0' || *name > '9')
                return false;
        }
        return true;
    }

    // The effective user of a process from its status; false when it went away.
    bool ReadEffectiveUid(const std::string& dir, uid_t& uid)
    {
        std::istringstream status(Platform::ReadFileBytes(dir + "/status").value_or(std::string()));
        std::string line;
        while (std::getline(status, line))
        {
            unsigned long real = 0, effective = 0;
            // The blank in the format also matches the tabs of the status line. The first number
            // is the real user and the second the effective one: "Uid: 1000 0" gives 0.
            if (std::sscanf(line.c_str(), "Uid: %lu %lu", &real, &effective) == 2)
            {
                uid = static_cast<uid_t>(effective);
                return true;
            }
        }
        return false;
    }

    bool ReadComm(const std::string& dir, std::string& comm)
    {
        std::istringstream file(Platform::ReadFileBytes(dir + "/comm").value_or(std::string()));
        if (!std::getline(file, comm))
            return false;
        comm.resize(std::min<std::size_t>(comm.size(), MAXCOMLEN));
        return true;
    }

    int Table(std::vector<MacStandIn::ProcEntry>& table)
    {
        table.clear();
        const MacStandIn::ProcessSource source = Source();
        return source ? source(table) : MacStandIn::ReadProcFs(table);
    }

    void Fill(kinfo_proc& record, const MacStandIn::ProcEntry& e)
    {
        std::memset(&record, 0, sizeof(record));
        record.kp_proc.p_pid = e.pid;
        record.kp_proc.p_uid = e.uid;
        // The field has MAXCOMLEN + 1 bytes and was zeroed above, so a name of 16 characters still
        // ends in a null.
        std::strncpy(record.kp_proc.p_comm, e.comm.c_str(), MAXCOMLEN);
    }

    int Fail(int err)
    {
        errno = err;
        return -1;
    }

    int NoPath(int err)
    {
        errno = err;
        return 0;
    }
}

int MacStandIn::ReadProcFs(std::vector<ProcEntry>& table)
{
    DIR* dir = opendir("/proc");
    if (dir == nullptr)
        return errno;
    while (const dirent* d = readdir(dir))
    {
        if (!IsPid(d->d_name))
            continue;
        const std::string path = std::string("/proc/") + d->d_name;
        ProcEntry e;
        e.pid = static_cast<pid_t>(std::strtol(d->d_name, nullptr, 10));
        if (ReadComm(path, e.comm) && ReadEffectiveUid(path, e.uid))
            table.push_back(e);  // a process that ended meanwhile is left out
    }
    closedir(dir);
    return 0;
}

int MacStandIn::Sysctl(const int* name, unsigned nameLen, void* oldp, std::size_t* oldLen)
{
    if (name == nullptr || oldLen == nullptr || nameLen < 3 || name[0] != CTL_KERN || name[1] != KERN_PROC)
        return Fail(ENOENT);
    const bool all = nameLen == 3 && name[2] == KERN_PROC_ALL;
    const bool byUid = nameLen == 4 && name[2] == KERN_PROC_UID;
    if (!all && !byUid)
        return Fail(EINVAL);
    std::vector<ProcEntry> table;
    if (const int err = Table(table))
        return Fail(err);
    std::vector<kinfo_proc> records;
    for (const ProcEntry& e : table)
    {
        if (byUid && e.uid != static_cast<uid_t>(name[3]))
            continue;
        records.emplace_back();
        Fill(records.back(), e);
    }
    const std::size_t size = records.size() * sizeof(kinfo_proc);
    if (oldp == nullptr)
    {
        *oldLen = size;
        return 0;
    }
    // With three matching records the size is 3 * 648 = 1944 bytes; a buffer of 1296 bytes, sized
    // when there were two, fails here with nothing copied and oldLen unchanged.
    if (*oldLen < size)
        return Fail(ENOMEM);
    if (size != 0)
        std::memcpy(oldp, records.data(), size);
    *oldLen = size;
    return 0;
}

void MacStandIn::SetProcessSource(const ProcessSource& source)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_source = source;
}

int proc_pidpath(int pid, void* buffer, std::uint32_t bufferSize)
{
    if (buffer == nullptr || bufferSize == 0)
        return NoPath(EINVAL);
    std::string path;
    if (const MacStandIn::ProcessSource source = Source())
    {
        std::vector<MacStandIn::ProcEntry> table;
        source(table);
        for (const MacStandIn::ProcEntry& e : table)
        {
            if (e.pid == pid)
                path = e.path;
        }
        // An empty path stands for both a pid the source doesn't list and an entry whose path is
        // unknown.
        if (path.empty())
            return NoPath(ESRCH);
    }
    else
    {
        std::vector<char> link(PROC_PIDPATHINFO_MAXSIZE);
        const ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), link.data(), link.size());
        if (n <= 0)
            return 0;
        // readlink writes no terminating null, so the length comes from its result.
        path.assign(link.data(), static_cast<std::size_t>(n));
    }
    // The null needs room too: "/bin/sh" takes a buffer of 8 bytes, and 7 is returned.
    if (path.size() + 1 > bufferSize)
        return NoPath(ENOMEM);
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return static_cast<int>(path.size());
}

#include "Platform/PeerProcess.h"

#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/stat.h>

#include <filesystem>

#include "Platform/CloseOnExecFile.h"
#include "Platform/StreamSlots.h"

namespace
{
    namespace fs = std::filesystem;

    // The system's TCP table may be long on a busy machine; a process's stat line is short.
    constexpr std::size_t c_tableLimit = 64u * 1024 * 1024;

    // One row of /proc/net/tcp or tcp6: the two ends, the owner and the socket's inode.
    struct TcpRow
    {
        bool localLoopback = false;
        std::uint16_t localPort = 0;
        bool remoteLoopback = false;
        std::uint16_t remotePort = 0;
        unsigned uid = 0;
        unsigned long inode = 0;
    };

    bool IsLoopbackV4(std::uint32_t printed)
    {
        // The kernel prints the address in the byte order of this machine's integers.
        in_addr a{};
        a.s_addr = printed;
        return (ntohl(a.s_addr) >> 24) == 127;
    }

    // "0100007F:1F90" (IPv4) or 32 hex digits and a port (IPv6).
    bool ParseEnd(const std::string& text, bool& loopback, std::uint16_t& port)
    {
        const std::size_t colon = text.find(':');
        if (colon == std::string::npos || (colon != 8 && colon != 32))
            return false;
        std::uint32_t words[4] = {};
        for (std::size_t i = 0; i < colon / 8; ++i)
            words[i] = static_cast<std::uint32_t>(std::stoul(text.substr(i * 8, 8), nullptr, 16));
        port = static_cast<std::uint16_t>(std::stoul(text.substr(colon + 1), nullptr, 16));
        if (colon == 8)
        {
            loopback = IsLoopbackV4(words[0]);
            return true;
        }
        in6_addr a{};
        std::memcpy(&a, words, sizeof a);
        loopback = IN6_IS_ADDR_LOOPBACK(&a) || (IN6_IS_ADDR_V4MAPPED(&a) && IsLoopbackV4(words[3]));
        return true;
    }

    // sl local rem st queues tr retrnsmt uid timeout inode ...
    bool ParseRow(const std::string& line, TcpRow& row)
    {
        std::istringstream in(line);
        std::string slot, local, remote, state, queues, timer, retransmits;
        if (!(in >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> row.uid))
            return false;
        int timeout = 0;
        if (!(in >> timeout >> row.inode))
            return false;
        try
        {
            return ParseEnd(local, row.localLoopback, row.localPort) &&
                   ParseEnd(remote, row.remoteLoopback, row.remotePort);
        }
        catch (const std::exception&)
        {
            return false;  // not a row of numbers (the heading)
        }
    }

    // The peer's row: its end is loopback:theirs, its other end loopback:ours.
    bool FindRow(std::uint16_t ourPort, std::uint16_t theirPort, TcpRow& found)
    {
        for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"})
        {
            std::istringstream in(Platform::ReadFileBytes(table, c_tableLimit).value_or(std::string()));
            for (std::string line; std::getline(in, line);)
            {
                TcpRow row;
                if (ParseRow(line, row) && row.localLoopback && row.remoteLoopback && row.localPort == theirPort &&
                    row.remotePort == ourPort)
                {
                    found = row;
                    return true;
                }
            }
        }
        return false;
    }

    // Every process id in /proc.
    std::vector<pid_t> Processes()
    {
        std::vector<pid_t> pids;
        std::error_code ec;
        for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec))
        {
            const std::string name = it->path().filename().string();
            if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos)
                pids.push_back(static_cast<pid_t>(std::stol(name)));
        }
        return pids;
    }

    // The parent from /proc/<pid>/stat ("pid (name) state ppid ..."; the name may hold ')'); 0 when gone.
    pid_t ParentOf(pid_t pid)
    {
        const std::string text = Platform::ReadFileBytes("/proc/" + std::to_string(pid) + "/stat").value_or(std::string());
        const std::size_t close = text.rfind(')');
        if (close == std::string::npos)
            return 0;
        std::istringstream rest(text.substr(close + 1));
        std::string state;
        long parent = 0;
        return rest >> state >> parent ? static_cast<pid_t>(parent) : 0;
    }

    // The root's descendants, with the root first when included.
    std::vector<pid_t> Family(pid_t root, bool rootIncluded)
    {
        std::multimap<pid_t, pid_t> children;
        for (const pid_t pid : Processes())
            children.emplace(ParentOf(pid), pid);
        std::vector<pid_t> family{root};
        for (std::size_t i = 0; i < family.size(); ++i)
        {
            const auto range = children.equal_range(family[i]);
            for (auto it = range.first; it != range.second; ++it)
                family.push_back(it->second);
        }
        if (!rootIncluded)
            family.erase(family.begin());
        return family;
    }

    bool Holds(pid_t pid, const std::string& link)
    {
        std::error_code ec;
        for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end; !ec && it != end;
             it.increment(ec))
        {
            std::error_code readError;
            if (fs::read_symlink(it->path(), readError).string() == link && !readError)
                return true;
        }
        return false;
    }

    bool OwnedBy(pid_t pid, unsigned uid)
    {
        struct stat st{};
        return ::stat(("/proc/" + std::to_string(pid)).c_str(), &st) == 0 && st.st_uid == uid;
    }
}

Platform::LoopbackPeer Platform::FindLoopbackPeer(std::uint16_t ourPort, std::uint16_t theirPort, pid_t root,
                                                  bool rootIncluded)
{
    // Every descriptor opened here (files are close-on-exec, listings too) stays off 0-2, also
    // when the host has closed some of them: a program the host starts meanwhile gets none.
    const StandardSlotsHeld held;
    LoopbackPeer peer;
    TcpRow row;
    if (!FindRow(ourPort, theirPort, row))
        return peer;
    peer.found = true;
    peer.uid = row.uid;
    if (row.inode == 0)
        return peer;  // no process holds it any more
    const std::string link = "socket:[" + std::to_string(row.inode) + "]";
    if (root > 0)
    {
        for (const pid_t pid : Family(root, rootIncluded))
        {
            if (Holds(pid, link))
            {
                peer.pid = pid;
                peer.inFamily = true;
                return peer;
            }
        }
    }
    for (const pid_t pid : Processes())
    {
        if (OwnedBy(pid, row.uid) && Holds(pid, link))
        {
            peer.pid = pid;
            return peer;
        }
    }
    return peer;
}

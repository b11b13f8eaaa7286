#include "Platform/PeerProcess.h"

#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include <cerrno>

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

    // A read that failed for want of something (descriptors, memory), not because what it read has
    // gone (a process that ended meanwhile).
    void Failed(int& error, int code = errno)
    {
        if (code != ENOENT && code != ESRCH && error == 0)
            error = code;
    }

    // The peer's row: its end is loopback:theirs, its other end loopback:ours.
    bool FindRow(std::uint16_t ourPort, std::uint16_t theirPort, TcpRow& found, int& error)
    {
        for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"})
        {
            const std::optional<std::string> text = Platform::ReadFileBytes(table, c_tableLimit);
            if (!text)
            {
                Failed(error);
                continue;
            }
            std::istringstream in(*text);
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

    // The names in a folder of /proc (the listing closed before the names are used, so a read
    // that follows has the descriptor the listing had); a folder gone meanwhile has none.
    std::vector<std::string> Names(const std::string& folder, int& error)
    {
        std::vector<std::string> names;
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            names.push_back(it->path().filename().string());
        if (ec)
            Failed(error, ec.value());
        return names;
    }

    // The children of every thread of 'pid' (a process ended meanwhile has none).
    std::vector<pid_t> ChildrenOf(pid_t pid, int& error)
    {
        std::vector<pid_t> children;
        const std::string tasks = "/proc/" + std::to_string(pid) + "/task/";
        for (const std::string& task : Names(tasks, error))
        {
            const std::optional<std::string> text = Platform::ReadFileBytes(tasks + task + "/children");
            if (!text)
            {
                Failed(error);
                continue;
            }
            std::istringstream in(*text);
            for (long child = 0; in >> child;)
                children.push_back(static_cast<pid_t>(child));
        }
        return children;
    }

    // The root's descendants, with the root first when included.
    std::vector<pid_t> Family(pid_t root, bool rootIncluded, int& error)
    {
        std::vector<pid_t> family{root};
        for (std::size_t i = 0; i < family.size(); ++i)
            for (const pid_t child : ChildrenOf(family[i], error))
                family.push_back(child);
        if (!rootIncluded)
            family.erase(family.begin());
        return family;
    }

    bool Holds(pid_t pid, const std::string& link, int& error)
    {
        std::error_code ec;
        for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end; !ec && it != end;
             it.increment(ec))
        {
            std::error_code readError;
            if (fs::read_symlink(it->path(), readError).string() == link && !readError)
                return true;
        }
        if (ec)
            Failed(error, ec.value());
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
    if (!FindRow(ourPort, theirPort, row, peer.error))
        return peer;
    peer.found = true;
    peer.uid = row.uid;
    if (row.inode == 0)
        return peer;  // no process holds it any more
    const std::string link = "socket:[" + std::to_string(row.inode) + "]";
    if (root > 0)
    {
        for (const pid_t pid : Family(root, rootIncluded, peer.error))
        {
            if (Holds(pid, link, peer.error))
            {
                peer.pid = pid;
                peer.inFamily = true;
                return peer;
            }
        }
    }
    for (const pid_t pid : Processes())
    {
        int ignored = 0;  // the search outside the family only names the pid
        if (OwnedBy(pid, row.uid) && Holds(pid, link, ignored))
        {
            peer.pid = pid;
            return peer;
        }
    }
    return peer;
}

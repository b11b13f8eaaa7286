#pragma once
// Who is on the other end of a loopback TCP connection of ours, as the system shows it (never what
// the peer says). The connection is named by its two ports: ours (the local port of our socket)
// and theirs (the peer's). The peer's socket is looked for in the system's table of TCP sockets,
// which gives its owner (uid) and its identity; then among the open descriptors of a process
// family: the processes descended from 'root' (the root itself only when 'rootIncluded'). Where
// the family does not hold it, the processes of the socket's owner are searched for the one that
// does, for the record.
//
// Linux: /proc/net/tcp and /proc/net/tcp6 (IPv4 and v4-mapped loopback addresses), the socket's
// inode, the family through /proc/<pid>/task/<tid>/children, "socket:[inode]" in /proc/<pid>/fd. macOS would
// list the family with proc_listchildpids and its descriptors with proc_pidinfo(PROC_PIDLISTFDS),
// and match the ports with proc_pidfdinfo(PROC_PIDFDSOCKETINFO) (LOCAL_PEERPID is for local
// sockets only).
//
// Stateless; any thread; reads files only (no process is signalled or changed), one descriptor at
// a time (a caller near its open-file limit lends it one: DescriptorReserve.h), each close-on-exec
// and off the standard streams' numbers, so no program another thread starts meanwhile gets one.

#include <cstdint>

#include <sys/types.h>

namespace Platform
{
    struct LoopbackPeer
    {
        bool found = false;     // the peer's socket is in the system's table
        unsigned uid = 0;       // its owner, when found
        pid_t pid = 0;          // a process that holds it; 0 when none was found
        bool inFamily = false;  // a process of the family holds it
        int error = 0;          // a read of the system's tables failed (EMFILE, ...): not found may be wrong
    };

    LoopbackPeer FindLoopbackPeer(std::uint16_t ourPort, std::uint16_t theirPort, pid_t root, bool rootIncluded);
}

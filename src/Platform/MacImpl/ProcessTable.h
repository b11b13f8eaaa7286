#pragma once
// A stand-in for the process table of the BSD kernel as the platform layer reads it: sysctl with
// CTL_KERN / KERN_PROC / KERN_PROC_ALL or KERN_PROC_UID (effective user) filling kinfo_proc
// records, and proc_pidpath. Same rules as the system: a null buffer asks for the size; a buffer
// too small for the table fails with ENOMEM (the table may grow between the two calls).
// By default the table is read from /proc (the short name is the kernel's command name, cut to
// MAXCOMLEN characters) and paths from /proc/<pid>/exe; tests replace the source.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <sys/types.h>

#include <boost/function.hpp>

enum { CTL_KERN = 1, KERN_PROC = 14, KERN_PROC_ALL = 0, KERN_PROC_UID = 5 };
enum { MAXCOMLEN = 16, PROC_PIDPATHINFO_MAXSIZE = 4096 };

// One record of the table: the fields the platform layer reads, in a record of the system's size.
struct kinfo_proc
{
    struct
    {
        pid_t p_pid;
        uid_t p_uid;  // effective user
        char p_comm[MAXCOMLEN + 1];
    } kp_proc;
    char kp_reserved[648 - sizeof(kp_proc)];
};
static_assert(sizeof(kinfo_proc) == 648, "a record has the system's size");

// The executable's path; its length, or 0 with errno set.
int proc_pidpath(int pid, void* buffer, std::uint32_t bufferSize);

namespace MacStandIn
{
    // 0 or -1 with errno, like sysctl(3); only the process table is known (else ENOENT).
    int Sysctl(const int* name, unsigned nameLen, void* oldp, std::size_t* oldLen);

    struct ProcEntry
    {
        pid_t pid = 0;
        uid_t uid = 0;
        std::string comm;  // cut to MAXCOMLEN
        std::string path;  // of the executable; empty: unknown
    };
    // Fills the table; 0 or an errno value.
    using ProcessSource = boost::function<int (std::vector<ProcEntry>& table)>;

    void SetProcessSource(const ProcessSource& source);  // empty: /proc
    int ReadProcFs(std::vector<ProcEntry>& table);
}

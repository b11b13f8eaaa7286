#pragma once
// The keeper's release of the caller's memory. A keeper is a copy of the caller (a fork): while it
// lives, every page the caller writes afterwards would be copied for it. Once it has started its
// program it needs none of the caller's memory, so it gives back every private anonymous writable
// mapping (MADV_DONTNEED: a page touched again reads as zeros, never a fault) but the one that holds
// its stack and those that hold its thread's TLS (the stack protector's canary, errno); [vdso],
// [vvar] and every file-backed mapping (relocated data) stay. Child code (ChildSteps): direct
// system calls only, /proc/self/maps read into a stack buffer. Whatever the keeper reads
// afterwards must be on its stack or in registers.

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#if defined(__x86_64__)
#include <asm/prctl.h>
#endif

#include "Platform/PosixImpl/ChildSteps.h"

namespace KeeperMemory
{
    // One line of /proc/self/maps, as far as the release needs it.
    struct Mapping
    {
        std::uintptr_t start = 0;
        std::uintptr_t end = 0;
        bool privateWritable = false;  // "rw-p"
        bool anonymous = false;        // inode 0
        bool kernels = false;          // [vdso], [vvar]
    };

    // The addresses whose mappings stay: the stack, the thread pointer (TLS, the canary), errno.
    struct Kept
    {
        std::uintptr_t addresses[3];
    };

    constexpr std::size_t c_lineKept = 160;  // a line's fields and the start of its name

    // A hex number at p, moving p past it; false when there is none.
    inline BV_CHILD_CODE bool ParseHex(const char*& p, const char* end, std::uintptr_t& value)
    {
        const char* const first = p;
        value = 0;
        for (; p < end; ++p)
        {
            const char c = *p;
            if (c >= '0' && c <= '9')
                value = value << 4 | static_cast<std::uintptr_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                value = value << 4 | static_cast<std::uintptr_t>(c - 'a' + 10);
            else
                break;
        }
        return p != first;
    }

    // p past the current field and the spaces after it.
    inline BV_CHILD_CODE void NextField(const char*& p, const char* end)
    {
        while (p < end && *p != ' ')
            ++p;
        while (p < end && *p == ' ')
            ++p;
    }

    inline BV_CHILD_CODE bool StartsWith(const char* p, const char* end, const char* text)
    {
        for (; *text != '\0'; ++p, ++text)
        {
            if (p >= end || *p != *text)
                return false;
        }
        return true;
    }

    // "start-end perms offset dev inode name"; false for a line it cannot read.
    inline BV_CHILD_CODE bool ParseLine(const char* p, const char* end, Mapping& mapping)
    {
        if (!ParseHex(p, end, mapping.start) || p >= end || *p++ != '-' || !ParseHex(p, end, mapping.end) ||
            end - p < 5 || *p++ != ' ')
            return false;
        mapping.privateWritable = StartsWith(p, end, "rw-p");
        NextField(p, end);  // the permissions
        NextField(p, end);  // the offset
        NextField(p, end);  // the device
        mapping.anonymous = StartsWith(p, end, "0 ");
        NextField(p, end);  // the inode
        mapping.kernels = StartsWith(p, end, "[vdso") || StartsWith(p, end, "[vvar");
        return true;
    }

    inline BV_CHILD_CODE void ReleaseUnlessKept(const Mapping& mapping, const Kept& kept)
    {
        if (!mapping.privateWritable || !mapping.anonymous || mapping.kernels || mapping.end <= mapping.start)
            return;
        for (const std::uintptr_t address : kept.addresses)
        {
            if (address >= mapping.start && address < mapping.end)
                return;
        }
        ::syscall(SYS_madvise, mapping.start, mapping.end - mapping.start, static_cast<long>(MADV_DONTNEED));
    }

    // The calling thread's thread pointer.
    inline BV_CHILD_CODE std::uintptr_t ThreadPointer()
    {
#if defined(__x86_64__)
        unsigned long base = 0;
        ::syscall(SYS_arch_prctl, static_cast<long>(ARCH_GET_FS), &base);
        return base;
#else
        return reinterpret_cast<std::uintptr_t>(__builtin_thread_pointer());
#endif
    }

    // Gives back the caller's memory the keeper does not use (see above).
    inline BV_CHILD_CODE __attribute__((noinline)) void ReleaseCallerMemory()
    {
        char chunk[4096];
        const Kept kept{{reinterpret_cast<std::uintptr_t>(chunk), ThreadPointer(),
                         reinterpret_cast<std::uintptr_t>(&errno)}};
        const long fd = ::syscall(SYS_openat, static_cast<long>(AT_FDCWD), "/proc/self/maps",
                                  static_cast<long>(O_RDONLY | O_CLOEXEC));
        if (fd < 0)
            return;
        char line[c_lineKept];
        std::size_t length = 0;
        for (;;)
        {
            const long n = ::syscall(SYS_read, fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            for (long i = 0; i < n; ++i)
            {
                if (chunk[i] != '\n')
                {
                    if (length < sizeof line)
                        line[length++] = chunk[i];
                    continue;
                }
                Mapping mapping;
                if (ParseLine(line, line + length, mapping))
                    ReleaseUnlessKept(mapping, kept);
                length = 0;
            }
        }
        ::syscall(SYS_close, fd);
    }
}

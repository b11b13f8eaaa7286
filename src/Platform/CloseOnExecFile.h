#pragma once
// Files opened so that no program another thread starts meanwhile inherits them: each descriptor
// is close-on-exec from its first instant (a C++ file stream, or fopen without "e", is not: a
// host thread that forks and execs while it is open hands it to its program), and above the
// standard streams' numbers 0-2 (StreamSlots.h), even when the host has closed some of them.
// Stateless; any thread.

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>

namespace Platform
{
    // ::open with O_CLOEXEC added, the descriptor above 2: the descriptor, or -1 with errno.
    int OpenCloseOnExec(const std::string& path, int flags, unsigned mode = 0666);
    // The same for 'name' in the folder open as 'folderFd' (::openat).
    int OpenAtCloseOnExec(int folderFd, const std::string& name, int flags, unsigned mode = 0666);

    // A C stream opened as fopen opens it ("r", "w", "a", each with "+", "b", "x"), close-on-exec;
    // null with errno (EINVAL for a mode fopen does not know).
    FILE* OpenStreamCloseOnExec(const std::string& path, const char* mode);

    // A file's bytes from its start, at most 'limit' of them (a /proc record is small); none when
    // it cannot be opened or read.
    std::optional<std::string> ReadFileBytes(const std::string& path, std::size_t limit = 64 * 1024);

    // The file holds 'size' bytes of 'data' and nothing else, replaced whole (FileReplace.h: the
    // old file stays as it was on failure); false with errno when a step failed.
    bool WriteFileBytes(const std::string& path, const void* data, std::size_t size);
}

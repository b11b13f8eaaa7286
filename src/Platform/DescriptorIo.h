#pragma once
// Whole reads and writes on a blocking descriptor, going on after partial transfers and
// interruptions. Stateless; any thread; only read() and write() (safe after a fork and in a
// signal handler).

#include <cstddef>
#include <string>

namespace Platform
{
    // Writes every byte; false with errno when a write fails (EIO when one writes nothing).
    bool WriteEvery(int fd, const void* data, std::size_t size);

    // Appends what the descriptor gives to 'text' until its end or until 'limit' bytes were read;
    // false with errno when a read fails (what came before it stays appended).
    bool ReadUpTo(int fd, std::size_t limit, std::string& text);
}

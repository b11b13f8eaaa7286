#pragma once
// Writes the gzip compression (RFC 1952: no name, no comment, time 0) of one file into another.
// One object, one thread.

#include <string>

namespace Utils
{
    class CompressedFile
    {
    public:
        CompressedFile(const std::wstring& source, const std::wstring& destination);

        // Stores the flag (nothing reads it) and writes the destination, an existing file replaced
        // whole (Platform/FileReplace.h). False when a file cannot be opened or the destination
        // cannot be written; an existing destination then stays as it was.
        bool MakeDest(bool flag);

    private:
        std::wstring m_source;
        std::wstring m_destination;
        bool m_flag = false;
    };
}

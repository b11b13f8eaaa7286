#pragma once
// A file written over whole or not at all. The new bytes go into a temporary file beside the
// target (same folder, a unique hidden name, created exclusively and close-on-exec, with the
// target's permission bits, or 0666 less the umask when there is no target yet); Commit syncs
// its data, closes it and renames it over the target, then asks the folder to sync (the folder's
// answer undoes nothing: after a power cut the folder names the old or the new file, each whole).
// Until Commit succeeds the target keeps every byte; a failure removes the temporary and gives
// false with errno (kept through the clean-up). A target that is a symbolic link is replaced where
// the link leads; one that exists but is no regular file (a device, a pipe) has nothing to cut and
// is written in place. One object, one thread.

#include <cstddef>
#include <string>

namespace Platform
{
    class FileReplace
    {
    public:
        explicit FileReplace(std::string path);
        ~FileReplace();  // an uncommitted temporary is removed
        FileReplace(const FileReplace&) = delete;
        FileReplace& operator=(const FileReplace&) = delete;

        // Makes the temporary file; false with errno.
        bool Open();
        // What Open opened (for writers that take a descriptor); -1 before it or after Commit.
        int Descriptor() const { return m_fd; }
        // Every byte or false with errno (EFBIG past the file-size limit: SIGXFSZ is held off,
        // FileSizeSignal.h).
        bool Write(const void* data, std::size_t size);
        // Sync, close, rename over the target; false with errno, the temporary gone either way.
        bool Commit();

    private:
        bool OpenTemporary(const std::string& name, bool exists, unsigned mode);
        void Abandon();

        std::string m_path;
        std::string m_target;     // m_path with a link resolved
        std::string m_folder;     // the target's folder
        std::string m_temporary;  // empty when written in place
        int m_fd = -1;
    };
}

#pragma once
// A file written over whole or not at all, where an in-place write would have been allowed: the
// one rule every writer of ours replaces a file by. One object, one thread.
//
// Open checks that the writer may write the target as an open for writing would (the effective
// user and its privileges: a read-only target is refused with EACCES, a read-only file system with
// EROFS; root writes what open lets root write), then makes a temporary file beside it: in the
// same folder, a short hidden name of its own (".bv" and a random suffix, so a target name up to
// the system's limit is written), created exclusively and close-on-exec. Commit syncs it (its
// failure is the writer's failure), renames it over the target and asks the folder to sync (the
// folder's answer undoes nothing: after a power cut the folder names the old or the new file, each
// whole). Until Commit succeeds the target keeps every byte; a failure removes the temporary and
// gives false with errno (kept through the clean-up).
//
// The path form follows a symbolic link as open follows it: a link keeps being a link and its
// final target is replaced, a dangling one's final target is made. A target that exists but is no
// regular file (a device, a pipe) has nothing to cut and is written in place.
//
// What a replaced file keeps: its name, its bytes whole, its permission bits, and its owner and
// group where the writer may give them (root gives any; another writer its own user and one of its
// groups; an owner or group it cannot give is what a file the writer makes there gets: its own
// user, its group or the folder's). What it does not keep: its inode. Another name hard-linked to
// the file keeps the old bytes (the replaced name no longer shares that inode, and its link count
// is one); ACLs and extended attributes are not carried over.
//
// A sticky folder that lets the writer write the file but not rename over it (the file and the
// folder are another user's): the complete, synced temporary is copied into the target in place,
// as an open for writing would write it, every write, the truncation and the sync checked and
// their failure told. The writer's right to write the file was checked first, so this refuses
// nothing an in-place write allowed; a failure part way through that copy leaves the target part
// written, as it would leave an in-place write.

#include <cstddef>
#include <string>

namespace Platform
{
    class FileReplace
    {
    public:
        // The file at 'path', a link followed as open follows it.
        explicit FileReplace(std::string path);
        // The entry 'name' (one step) of the folder open as 'folderFd' (borrowed; it outlives the
        // object). Whatever is at the name and is no regular file, a link included, is replaced by
        // the new file, never followed or written through (an archive's files).
        FileReplace(int folderFd, std::string name);
        ~FileReplace();  // an uncommitted temporary is removed
        FileReplace(const FileReplace&) = delete;
        FileReplace& operator=(const FileReplace&) = delete;

        // Checks the target and makes the temporary file; false with errno.
        bool Open();
        // What Open opened, for reading and writing (for writers that take a descriptor); -1
        // before it or after Commit.
        int Descriptor() const { return m_fd; }
        // Every byte or false with errno (EFBIG past the file-size limit: SIGXFSZ is held off,
        // FileSizeSignal.h).
        bool Write(const void* data, std::size_t size);
        // Sync, rename over the target; false with errno, the temporary gone either way.
        bool Commit();
        // The same, but nothing at the name is replaced: false with EEXIST when the name is taken
        // at that moment.
        bool CommitAsNew();

    private:
        bool OpenFolder();
        bool ClaimTarget();
        bool OpenTemporary();
        bool KeepOwnerAndMode();
        bool Rename(bool replace);
        bool RenameOver();
        bool RenameAsNew();
        bool CopyInPlace();
        void Abandon();

        const std::string m_path;    // empty in the folder form
        int m_folderFd = -1;
        bool m_ownFolder = false;
        bool m_folderSyncs = false;  // opened for reading: fsync works on it
        std::string m_name;          // the target's entry in the folder
        std::string m_temporary;     // empty when written in place
        bool m_exists = false;       // a regular file at the name when Open looked
        unsigned m_mode = 0;         // its permission bits
        unsigned m_uid = 0;
        unsigned m_gid = 0;
        int m_fd = -1;
    };
}

#pragma once
// A file written over whole or not at all: the one rule every writer of ours replaces a file by. A
// replace writes where open() would, and only where it would. One object, one thread.
//
// The path form opens the path for writing as the writer's own open would (create when missing,
// mode 0666 less the umask; no truncation): the kernel follows the links, applies its protections
// (fs.protected_symlinks, fs.protected_regular, a read-only file system, the file's own mode) and
// its refusal is the replace's, with its errno. Nothing reads a link to decide where to write. The
// file that open reached is then written one of three ways:
// - Replaced beside itself when the path's own name is that file (no link at the name) and the
//   writer may make a file in its folder: a temporary file in the same folder, a short hidden name
//   of its own (".bv" and a random suffix, so a target name up to the system's limit is written),
//   created exclusively and close-on-exec. Commit syncs it (its failure is the writer's failure),
//   checks that the name still names the file open reached, renames the temporary over it and asks
//   the folder to sync (the folder's answer undoes nothing: after a power cut the folder names the
//   old or the new file, each whole).
// - Written in place, through the descriptor open gave, when the file was reached through a link
//   (the link stays a link; its target keeps its inode), the writer cannot make a file in its
//   folder, or cannot rename over it (a sticky folder whose file and folder are another user's),
//   or the name no longer names it at Commit: the writes go first to a temporary copy (in the
//   folder beside the file where the writer may make one, else an anonymous memory file), and
//   Commit copies it into the file, every write, the truncation and the sync checked and their
//   failure told. A failure part way through that copy leaves the file part written, as it would
//   leave an in-place write.
// - Written straight through when what open reached is no regular file (a device, a pipe, a FIFO,
//   a terminal, /dev/stdout): it has nothing to cut.
// Until Commit succeeds a regular target keeps every byte; a failure removes the temporary and
// gives false with errno (kept through the clean-up). A new file the open made at the name itself
// (created exclusively, so no link was there) is removed again at once, while the name still names
// it, and Commit renames the new file onto the name as onto a name that was free. One made where a
// dangling link leads cannot be named without reading the link: it is written in place, and stays,
// empty (or part written after a failed copy), when the replace fails or is not committed, as a
// failed write after open() leaves it.
//
// What a replaced file keeps: its name, its bytes whole, its permission bits, and its owner and
// group where the writer may give them (root gives any; another writer its own user and one of its
// groups; an owner or group it cannot give is what a file the writer makes there gets: its own
// user, its group or the folder's). What it does not keep: its inode. Another name hard-linked to
// the file keeps the old bytes (the replaced name no longer shares that inode, and its link count
// is one; an open() would have written both names' bytes); ACLs and extended attributes are not
// carried over. A file written in place keeps all of that, its inode included.

#include <cstddef>
#include <string>

namespace Platform
{
    class FileReplace
    {
    public:
        // The file that open() of 'path' reaches (links followed by the kernel).
        explicit FileReplace(std::string path);
        // The entry 'name' (one step) of the folder open as 'folderFd' (borrowed; it outlives the
        // object). Whatever is at the name and is no regular file, a link included, is replaced by
        // the new file, never followed or written through (an archive's files). A regular file at
        // the name must be one the writer may write; in a sticky folder that refuses the rename it
        // is written in place as above.
        FileReplace(int folderFd, std::string name);
        ~FileReplace();  // an uncommitted temporary is removed
        FileReplace(const FileReplace&) = delete;
        FileReplace& operator=(const FileReplace&) = delete;

        // Opens the target and makes the temporary file; false with errno.
        bool Open();
        // What Open opened for the writes, for reading and writing (for writers that take a
        // descriptor; for writing only when the target is no regular file); -1 before it or after
        // Commit.
        int Descriptor() const { return m_fd; }
        // Every byte or false with errno (EFBIG past the file-size limit: SIGXFSZ is held off,
        // FileSizeSignal.h).
        bool Write(const void* data, std::size_t size);
        // Sync, rename over the target (or copy into it); false with errno, the temporary gone
        // either way.
        bool Commit();
        // The same, but nothing at the name is replaced: false with EEXIST when the name is taken
        // at that moment (the path form: by anything but the file its own Open made).
        bool CommitAsNew();

    private:
        enum class Way { Beside, InPlace, Through };

        bool OpenPath();
        bool OpenPathFolder();
        bool NameIsTarget() const;
        bool OpenFolderForm();
        bool ClaimTarget();
        bool OpenTemporary(bool inPlaceWhenRefused);
        bool OpenMemoryCopy();
        bool KeepOwnerAndMode();
        bool Rename(bool replace);
        bool RenameOver();
        bool RenameAsNew();
        bool CopyIntoTarget();
        void Abandon();
        void RemoveOwnMade();

        const std::string m_path;    // empty in the folder form
        int m_folderFd = -1;
        bool m_ownFolder = false;
        bool m_folderSyncs = false;  // opened for reading: fsync works on it
        std::string m_name;          // the target's entry in the folder
        std::string m_temporary;     // the temporary's name; empty when there is none
        Way m_way = Way::Beside;
        int m_targetFd = -1;         // the target, open for writing (path form; a copy in place)
        unsigned long long m_dev = 0;  // the target open reached (path form)
        unsigned long long m_ino = 0;
        bool m_made = false;         // the path form's open made the file at the name
        bool m_vacant = false;       // and removed it again: the name is the commit's
        bool m_exists = false;       // a regular file at the name when Open looked
        unsigned m_mode = 0;         // its permission bits
        unsigned m_uid = 0;
        unsigned m_gid = 0;
        int m_fd = -1;
    };
}

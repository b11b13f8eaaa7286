#pragma once
// Folders and files kept for this user alone (logs, data, crash reports). Folders made here get
// mode 0700 whatever the umask (set again after mkdir). A folder found is fit for such files when
// it is a folder, owned by this process's effective user or by root, and others may not write in
// it unless it is sticky (as /tmp is); one of this user that its owner may not enter and write
// in (mode 0000 made under umask 0777) is not. Files are made exclusively (O_CREAT | O_EXCL |
// O_NOFOLLOW), mode 0600: never through a link or onto someone else's file.
// Functions only; any thread; no state.

#include <string>

#include <boost/filesystem/path.hpp>

namespace Utils
{
    // The folder and its missing parents; each one made here gets mode 0700. 0 when the folder is
    // there afterwards (made, or found: found ones are left as they are); else the system's error
    // number (ENOTDIR: something else is there; EINVAL: an empty path), and 'why' says what failed.
    int MakeOwnFolders(const boost::filesystem::path& folder, std::string& why);

    // Empty when the folder is fit for this user's own files (above); else why it is not.
    std::string OwnFolderProblem(const boost::filesystem::path& folder);

    // What CreateOwnFile did.
    enum class OwnFileResult
    {
        Created,   // a new file of mode 0600
        Taken,     // something is under the name: another file, a link, a folder
        Failed     // any other failure ('why' says which)
    };

    // Creates 'name' exclusively with mode 0600, never following a link at it; 'name' is relative to
    // the open folder 'folderFd', or a full name with AT_FDCWD (the log output's use);
    // '*fd' gets the descriptor (close-on-exec, write-only), above the standard streams' numbers.
    OwnFileResult CreateOwnFile(int folderFd, const std::string& name, int* fd, std::string& why);

    // Removes 'name' ('folderFd' as for CreateOwnFile) when it is a regular file of this user with
    // no other name (one left by an earlier run); true when it was removed.
    bool RemoveOwnFile(int folderFd, const std::string& name);
}

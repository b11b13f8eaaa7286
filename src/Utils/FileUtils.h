#pragma once
// File and folder operations over boost::filesystem paths. Ordinary file-system failures are
// results: a false (or empty) result and, where an 'error' pointer is taken and not null, a wide
// error text. Broken preconditions (empty paths, an empty callback, a non-folder where a folder is
// required) are fatal. No shared state: any thread, as safe as the file-system calls below.
//
// Clearing and removing folders never follow a symbolic link: a link met inside a folder (or a
// folder given to RemoveFolder that is itself a link) is removed as a link, its target untouched.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <boost/filesystem/path.hpp>
#include <boost/function.hpp>
#include <boost/optional.hpp>

namespace boost { namespace posix_time { class ptime; } }
class QString;

namespace Utils
{
    using FsPath = boost::filesystem::path;

    // The status query (following links) succeeds and finds something.
    bool PathExists(const FsPath& path);

    // The folder and its missing parents; true also when it already existed. Empty: false.
    bool CreatePath(const FsPath& path);
    // An existing path of any type: true without creating anything. Empty: false.
    bool CheckAndCreatePath(const FsPath& path);
    // Stops at and reports the first failure.
    bool CheckAndCreatePaths(const std::vector<FsPath>& paths);

    // A file, a link or an empty folder; true also when nothing was there.
    bool RemoveFile(const FsPath& filePath, std::wstring* error);
    // Removes everything inside a folder and keeps the folder; the error text is always assigned.
    bool ClearFolder(const FsPath& path, std::wstring* error);
    // Removes a folder with its contents, first renamed to a temporary sibling when asked.
    bool RemoveFolder(const FsPath& path, bool renameFirst, std::wstring* error);
    // Removes the files directly inside a folder that checkFn accepts; sub-folders stay.
    bool ClearFilesInFolder(const FsPath& path, const boost::function<bool (const FsPath&)>& checkFn,
                            std::wstring* error);
    bool RenameFolder(const FsPath& from, const FsPath& to, std::wstring* error);

    bool IsRegularFile(const FsPath& path, std::wstring* error);
    // With 'overwrite' an existing target is replaced whole or kept as it was (FileReplace.h; the
    // error "Can't copy <from> to <to>: <the system's reason>"); without it the target must be new.
    bool CopyFile(const FsPath& fileFrom, const FsPath& fileTo, bool overwrite, std::wstring* error);
    // dirTo / the file name of fileFrom; empty when fileFrom has no file name.
    FsPath MakeDestinationName(const FsPath& fileFrom, const FsPath& dirTo, std::wstring* error);
    bool CopyFileToDirectory(const FsPath& fileFrom, const FsPath& dirTo, bool overwrite, std::wstring* error);
    // A file or a folder tree into a target that must not exist yet.
    bool CopyRecursive(const FsPath& from, const FsPath& to);

    // Bytes available to the process on the volume of the path; none when the query fails.
    boost::optional<std::uintmax_t> GetDiskFreeSpaceBytes(const FsPath& path);
    // The query succeeds and less than thresholdKb * 1024 bytes are available.
    bool IsLowDiskSpace(const FsPath& path, std::size_t thresholdKb);

    // Last write time in local time; a failure raises the file-system library's exception.
    boost::posix_time::ptime FileLocalTime(const FsPath& path);

    // Writes a whole file, creating its folder; an existing one is replaced whole or kept as it
    // was (Platform::WriteFileBytes), false with errno then. Refuses a bare file name, and an
    // existing file unless 'overwrite'.
    bool FileSave(const FsPath& path, const void* data, std::size_t size, bool overwrite);
    // Empty when the file cannot be read.
    std::string ReadWholeFile(const FsPath& path);

    // Who holds a file, as reported by the tool "handle.exe" beside the executable (run without a
    // shell, 5 s to start and 5 s to finish), or one of the fixed failure texts.
    std::string LockedFileInfo(const FsPath& path);

    // File names pass between Qt and boost.filesystem as the bytes Qt opens files with.
    QString PathToQString(const FsPath& path);
    FsPath QStringToPath(const QString& name);

    // p equals base or one of p's successive parents does; lexical only.
    bool IsSubpath(const FsPath& base, const FsPath& p);

    // The success flag and the sum of the sizes; stops at the first size that cannot be read.
    std::pair<bool, std::uintmax_t> GetFilesSize(const std::vector<FsPath>& files);

    namespace details
    {
        // LockedFileInfo with the tool's path given.
        std::string LockedFileInfo(const FsPath& path, const FsPath& tool);
        // The name RemoveFolder renames a folder to first: stem "_tmp" extension, else path "_tmp".
        FsPath TemporaryFolderName(const FsPath& path);
    }
}

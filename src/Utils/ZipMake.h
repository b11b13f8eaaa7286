#pragma once
// Writes a new zip archive holding a list of files, each compressed with deflate under a name
// taken from the caller's map, or made relative to a root folder, or else the file's own name
// (through minizip, kept out of this header). Names are stored as UTF-8 without the format's
// UTF-8 flag; files of 4 GiB or more are written as zip64 entries.
//
// The archive is written by the one replace rule of Platform/FileReplace.h: under a temporary name
// beside its path, synced, and renamed onto it only when complete (an earlier archive the writer
// may not write is refused): a failed job leaves an earlier archive at the path untouched and no
// partial one.
// Failures raise an ESS::Exception: "Can't open zip <path>", "Can't read file <path>",
// "Can't add file to zip <name>" (also for a name that would leave the archive's root),
// "Can't write data", "Bad file size!". The job is described in the fallback debug log.
// One call works on its own archive; calls for different archives may run side by side.

#include <map>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

namespace Utils
{
    // Source file (spelled as in the list) -> its name in the archive.
    using ZipNameMap = std::map<boost::filesystem::path, std::wstring>;

    void ZipMake(const boost::filesystem::path& zipPath, const std::vector<boost::filesystem::path>& files,
                 const boost::filesystem::path& rootPath, const ZipNameMap& namesMap);
}

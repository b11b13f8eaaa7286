#pragma once
// File cleaning: keeps a folder tree within a number of files and a total size by deleting its
// oldest files. A rule (CleanFilesData) names the folder, how many of the newest files remain,
// the largest total size they may take, and two case-insensitive regular expressions (Qt's
// syntax, searched anywhere in a file's name) that choose which names take part.
//
// Safety: the walk never follows a symbolic link (the folder given may itself be one) and
// deletes only regular files inside the folder: each deletion goes through the folders from the
// given one down, none of them through a link, so a folder swapped for a link meanwhile is not
// entered. Links, and everything they point to, are never candidates.
//
// Progress is logged on the root node under a private tag (level 16, "User"), problems under
// Warning. No state survives a call; any thread, no lock of its own.

#include <cstdint>
#include <string>

#include <boost/filesystem/path.hpp>
#include <boost/optional/optional.hpp>

#include <QRegExp>

namespace AppUtils
{
    // The size limits of cleaning and of the log's free-space rule count in MB of this many bytes.
    constexpr std::uintmax_t c_bytesInMb = 1048576;

    struct CleanFilesData
    {
        boost::filesystem::path m_dirPath;   // the root of the tree that is cleaned
        std::uint32_t m_remainFilesCnt = 0;  // newest files that remain; 0: no limit by count
        std::uint32_t m_maxFilesSizeMb = 0;  // MB of 1048576 bytes; 0: no limit by size
        QRegExp m_rxFileMask;                // empty: every name takes part
        QRegExp m_rxFileSkip;                // empty: no name is skipped
        // Files that stay outside the walk (a skipped file in use) but count against
        // m_remainFilesCnt: that many fewer candidates remain by count.
        std::uint32_t m_keptAside = 0;

        // The folder is set and each expression is empty or valid.
        bool IsValid() const;
        // "DirPath: ...\nRemainFilesCnt: <n|all>\nMaxFilesSizeMb: <n|no limit>\nRxFileMask: ...\nRxFileSkip: ..."
        std::wstring ToString() const;
    };

    // The rule of a JSON object {"path", "max_cnt", "max_size_mb", "regexp_mask", "regexp_skip"}
    // ("path" required; absent numbers are 0, absent expressions empty). An empty or malformed
    // text gives none quietly; an object without "path" gives none after the warning "There is no
    // path in JSON: <text>". A top level that is neither an object nor an array, or a value of the
    // wrong type, raises Utils::JsonNode::Error. The rule's validity is not tested here.
    boost::optional<CleanFilesData> CleanFilesDataFromJson(const std::wstring& text);

    // Applies the rule: the candidates of the whole tree newest first; with a count the newest
    // that many, less m_keptAside, stay and every older one is deleted; with a size, from the first candidate whose
    // size brings the running total above the limit on, every one is deleted. Returns how many
    // were deleted, or -1 for an invalid rule or a folder that is missing or no folder. A listing
    // that fails while it is read raises boost::filesystem::filesystem_error.
    std::int32_t CleanFiles(const CleanFilesData& data);

    // A case-insensitive expression in Qt's syntax.
    QRegExp CaseInsensitiveRegExp(const QString& pattern);
}

#pragma once
// Extracts a whole zip archive into a folder: entry names are decoded with a text codec named by
// the caller, folders are made as needed, existing files are refused unless overwriting is
// allowed, and an optional filter decides per entry whether it is extracted.
//
// Hostile archives are refused entry by entry, with nothing written for the refused entry and
// nothing ever written outside the destination: a name that is absolute, holds a ".." step or is
// c_maxNameBytes bytes or longer, and a link entry, raise CantSaveFile (CantCreatePath for a
// folder entry) with the path; no symbolic link at or below the destination is followed; a file
// is written under a temporary name and renamed only after its CRC-32 and size were checked, so
// a bad entry leaves no file; a total size over the limit raises SizeLimitExceeded. The limit is
// the caller's (1 GiB by default) or the free space of the destination's file system when that is
// smaller. Without overwriting, a file is never replaced, also not one that appears while its
// entry is being extracted (FileExists). Entries extracted before a failure stay. Reentrant for
// different archives and folders.

#include <cstdint>
#include <limits>

#include <QString>

#include "ESS/ErrorsSubsystem.h"
#include "Utils/IBasicInterface.h"

namespace Utils
{
    class ZipItemBase;

    // Chooses the entries to extract. It may read the entry it is asked about.
    class IUnzipFileFilter : public IBasicInterface
    {
    public:
        virtual bool ExtractItem(ZipItemBase& item, QString name) = 0;
    };

    class Unzip
    {
    public:
        ESS_TYPEDEF(UnzipErr);
        ESS_TYPEDEF_FULL(BadCodecName, UnzipErr);
        ESS_TYPEDEF_FULL(CantCreatePath, UnzipErr);
        ESS_TYPEDEF_FULL(FileExists, UnzipErr);
        ESS_TYPEDEF_FULL(CantSaveFile, UnzipErr);
        ESS_TYPEDEF_FULL(SizeLimitExceeded, UnzipErr);

        static constexpr std::uint64_t c_noSizeLimit = std::numeric_limits<std::uint64_t>::max();
        static constexpr std::uint64_t c_defaultSizeLimit = std::uint64_t(1) << 30;

        // destDir "" is the current folder. Errors of the archive (ZipArchive's exceptions)
        // propagate. 'maxTotalSize' bounds the bytes of all extracted files together; the free
        // space of the destination bounds them too (c_noSizeLimit leaves only that bound).
        static void DoUnzip(const QString& zipPath, QString destDir, bool overwrite, QString codecName,
                            IUnzipFileFilter* filter, std::uint64_t maxTotalSize = c_defaultSizeLimit);

        // The name ends with "\" or "/".
        static bool IsDir(const QString& name);

        Unzip() = delete;
    };
}

#pragma once
// Turns a scrambled log file (see LogEncFileOutputV2.h) back into text: the output is the UTF-8
// byte-order mark followed by the plain body (the records as UTF-8 lines ending in CR LF).
// File problems are results, never exceptions. Runs on the calling thread and keeps no state.
//
// Entry modes (registered in LogEncFileOutputV2.cpp), reporting on the standard output, one
// flushed line each:
//  - "LogDecr <file>": writes "<stem>_dc.log" beside the file; "File saved as <out>" and 0, or
//    "Error: <error>[: <why>] (file <file>)" and c_decryptFailed, <why> being the system's reason
//    where it gave one (see DecryptLog).
//  - "LogDecrPath <folder>": every regular file of the folder (one level; a link to one too, not a
//    folder or a pipe) whose path ends in ".log" but not in "_dc.log" (its own results, so it can
//    run on a folder again), in name order (bytes),
//    "File <name> saved as <out>" each, and 0; the first failure ends it with c_decryptFailed after
//    its line: for a file "Error: <error>[: <why>] (file <name>)", then "Done: <names>; not done:
//    <names>" (the logs before it, then it and the ones after it, "none" for no log); "Error: Can't
//    read folder <folder>: <why>" for the folder, "Error: No log file in <folder> (...)" for a
//    folder without such an entry. The folder is listed before anything is written into it.
// Without exactly one argument, or with an empty one, both print the line naming what is missing,
// surplus or empty (Utils/EntryArgs.h), then their usage line ("Please, pass ... as first arg!"),
// and give -1. Neither writes a result over its own log: an output that is the input (a link to
// it, or the same file by another name) is a failure, and the input stays as it is.

#include <cstdint>
#include <string>

#include <boost/filesystem/path.hpp>

#include "BvLogV2/Output/LogStreamTransform.h"

class QIODevice;

namespace Utils { class ArgStringList; }

namespace BvLogV2
{
    // The empty text on success, otherwise the first failing step: "Can't open input file",
    // "Bad size" (7 bytes or fewer), "Bad header", "Bad version", "Output file is the input file"
    // (a link to it or the same file: nothing is written), "Can't open output file",
    // "Can't write BOM to output file", "Error read block", "Error write block".
    // The output is written beside its path and renamed over it once whole (Platform/FileReplace.h):
    // after a failure an earlier output stays as it was, and nothing is left beside it. A new
    // output is its owner's alone (0600; a replaced one keeps its mode). A write past the
    // file-size limit fails as on a full disk ("Error write block", "<out>: File too large"):
    // SIGXFSZ is held off the calling thread while the output is written.
    std::string DecryptLogFile(const boost::filesystem::path& in, const boost::filesystem::path& out,
                               std::uint32_t seed = c_logEncDefaultSeed);

    // The error text of DecryptLogFile (empty on success) and the system's reason for a file it
    // did not open, read or write ("No such file or directory"; for the output, "<out>: <why>",
    // also when the sync or the rename of the whole output failed: "Error write block"),
    // the output's path when it is the input, empty for the texts about the input's content.
    struct DecryptResult
    {
        std::string error;
        std::string reason;
    };
    DecryptResult DecryptLog(const boost::filesystem::path& in, const boost::filesystem::path& out,
                             std::uint32_t seed = c_logEncDefaultSeed);

    // What the entry modes return after an "Error: " line.
    constexpr int c_decryptFailed = 1;

    int LogDecr(const Utils::ArgStringList& args);
    int LogDecrPath(const Utils::ArgStringList& args);

    namespace details
    {
        // The steps after the header: the byte-order mark, then the body of 'in' (read from its
        // current position in chunks of 131072 bytes) unscrambled into 'out'.
        std::string DecryptBody(QIODevice& in, QIODevice& out, std::uint32_t seed);
        // The same with the system's reason of a failed file read or write (see DecryptLog).
        DecryptResult DecryptBodyWithReason(QIODevice& in, QIODevice& out, std::uint32_t seed);
    }
}

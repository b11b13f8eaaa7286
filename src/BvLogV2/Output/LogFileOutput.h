#pragma once
// The plain log file device: UTF-8 text, a byte-order mark when the file is new (an existing file
// is emptied and gets none), each text followed by "\n" and flushed. Naming and the stop on the
// first failure come from LogFileOutputBase.

#include <string>

#include "BvLogV2/Output/LogFileOutputBase.h"

namespace BvLogV2
{
    // Creates and opens the output for a folder or file path (see LogFileOutputBase). Raises
    // Utils::TextFileWriter::Error "Can't open file <name>: <reason>" when the file cannot be opened (also
    // when no name could be made; the stop alert has then been shown).
    // With ownerOnly (files in shared folders) the file is opened without following a symbolic
    // link, created exclusively with owner-only permissions, and an existing one must be a
    // regular file of this user.
    FileOutputRes CreateLogFileOutput(const std::wstring& path, bool ownerOnly = false);
}

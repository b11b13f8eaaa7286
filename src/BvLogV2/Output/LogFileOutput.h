#pragma once
// The plain log file device: UTF-8 text, a byte-order mark first (the file is always new), each
// text followed by "\n" and flushed. Naming, the making of the file (this user's alone) and the
// stop on the first failure come from LogFileOutputBase.

#include <string>

#include "BvLogV2/Output/LogFileOutputBase.h"

namespace BvLogV2
{
    // Creates the output and its file for a folder or file path (see LogFileOutputBase). Raises
    // Utils::TextFileWriter::Error "Can't open file <name>: <reason>" when the file cannot be made
    // (also when no name could be made; the stop alert has then been shown).
    FileOutputRes CreateLogFileOutput(const std::wstring& path);
}

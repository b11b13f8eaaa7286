#pragma once
// The scrambled log file device. The file ("LOGZ" format): the bytes "LOGZ" and the version
// 0x2010AB01 as a big-endian 32-bit integer, both plain; then every text as UTF-8 followed by CR LF,
// each byte XOR-ed with the file's key stream (StreamTransform), which starts at the first body
// byte and runs on through all records of the file. No trailer. Each record is flushed.
// Naming and the stop on the first failure come from LogFileOutputBase.
//
// Registers the entry modes "LogDecr" and "LogDecrPath" (see LogDecryptor.h).

#include <cstdint>
#include <string>

#include "BvLogV2/Output/LogFileOutputBase.h"
#include "BvLogV2/Output/LogStreamTransform.h"

namespace BvLogV2
{
    // Creates the output for a folder or file path, makes the file (LogFileOutputBase: this
    // user's alone, new) and writes the header. Raises ESS::Exception "Can't open file <name>:
    // <reason>" or "Bad header size".
    // A file written with a seed other than the default can only be read with that seed.
    FileOutputRes CreateLogEncFileOutput(const std::wstring& path, std::uint32_t seed = c_logEncDefaultSeed);
}

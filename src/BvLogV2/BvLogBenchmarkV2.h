#pragma once
// The log benchmark: how many records a second the log takes in, for a few fixed combinations of
// output device (a file or nothing), formatter (CSV or nothing), record text (a narrow format with
// one argument, a narrow or a wide plain text) and an enabled or disabled node. Two entry modes:
//
//   "BvLogBenchV2"          the six fixed profiles, one result line each
//   "BvLogBenchLoopV2 [n]"  one profile (active, null device, CSV, wide text) for n records; without
//                           an argument practically without end
// Surplus arguments are refused (a line naming them, Utils/EntryArgs.h) before anything runs.
//
// Each profile replaces the directions of the whole process by one direction "bench-dir" and logs
// on a node of its own ("Bench-<n>" under the root); the last profile's direction stays. The file
// device writes to the temporary folder, created owner-only and exclusively, without following a
// link. Everything runs on the calling thread; the result lines go to the standard output, flushed.

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace Utils { class ArgStringList; }

namespace BvLogV2::Bench
{
    enum class LoadMode : std::int32_t
    {
        CharFormat = 0,  // narrow "loop {} value" with the loop index
        CharStr = 1,     // the same narrow text, written verbatim
        WCharStr = 2,    // the same wide text, written verbatim
    };

    // "CharFormat", "CharStr", "WCharStr"; another value raises ESS::NoReturnException.
    std::string LoadModeToStr(LoadMode mode);

    struct Profile
    {
        std::int32_t m_nonActive = 0;      // the node takes level 1 only: the records are dropped
        std::int32_t m_nullDevice = 0;     // a discarding device instead of a file
        std::int32_t m_nullFormatter = 0;  // the empty formatter instead of CSV
        LoadMode m_load = LoadMode::CharFormat;
        std::uint64_t m_count = 0;         // records logged

        // "<active|non-active> for load <mode>; dev <file|null>; fmt <csv|null>"
        std::string ToString() const;
    };

    // The profiles of "BvLogBenchV2", in the order they run.
    std::vector<Profile> FixedProfiles();
    // The profile of "BvLogBenchLoopV2": exactly one argument is the record count (BadLexicalCast
    // when it is no decimal number), else the largest 64-bit count (the entry refuses more than one).
    Profile LoopProfile(const Utils::ArgStringList& args);

    // The result line of a profile that took 'elapsedMs': from 100 ms on
    // "<rate> rec/sec for profile '<profile>'; elapsed <ms> ms" (rate with a K/M/G/T/P prefix of
    // powers of 1000 and two decimals), below that "Too fast for profile '<profile>'".
    std::string ResultLine(const Profile& profile, std::uint32_t elapsedMs);

    // Runs one profile and writes its result line to 'out' (then flushes).
    void Run(const Profile& profile, std::ostream& out);

    // The entry modes' functions; both return 0, but for arguments they refuse: then one line, for
    // example "BvLogBenchLoopV2: argument 1 (count) '<text>' is not a whole number ...",
    // "BvLogBenchLoopV2: 2 arguments given, at most 1 (count)" or "BvLogBenchV2: takes no
    // arguments, 1 given", and -1.
    int RunBench(const Utils::ArgStringList& args);
    int RunBenchLoop(const Utils::ArgStringList& args);
}

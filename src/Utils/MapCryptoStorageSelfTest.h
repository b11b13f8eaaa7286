#pragma once
// The self-test of the scrambled storage, run by the entry mode "MapCryptoStorage" (registered
// with the console kept): stores two values in the file "C:\Tmp\InstStorage.txt" (one file name
// in the current folder here) across three openings of the storage, checks that they read back
// and returns 0; a value that does not read back raises ESS::TutException naming the check. The
// file stays behind; a second run in the same folder passes as well. It takes no arguments: any is
// refused with one line on the standard output ("MapCryptoStorage: takes no arguments, <n> given")
// and EntryArgs::c_badArguments, and nothing runs. RunStorageTest does the same with storages made
// by the given function (tests pass a broken one).

#include <functional>

#include <boost/filesystem/path.hpp>

#include "Utils/MapCryptoStorage.h"

namespace Utils
{
    class ArgStringList;

    int StorageTest(const ArgStringList& args);

    using StorageOpener = std::function<MapCryptoStorage (const boost::filesystem::path& file, bool eraseBadFile)>;
    void RunStorageTest(const StorageOpener& open);
}

#pragma once
// The self-test of the scrambled storage, run by the entry mode "MapCryptoStorage" (registered
// with the console kept): stores two values in the file "C:\Tmp\InstStorage.txt" (one file name
// in the current folder here) across three openings of the storage, checks that they read back
// and returns 0; a value that does not read back raises ESS::TutException naming the check. The
// file stays behind; a second run in the same folder passes as well. It takes no arguments: any is
// refused with one line on the standard output ("MapCryptoStorage: takes no arguments, <n> given")
// and EntryArgs::c_badArguments, and nothing runs. A file the storage cannot use (a folder at its
// path, a file it cannot read, a save that fails) ends it with one line on the standard output,
// "MapCryptoStorage: <the IStoragable::IoError's text>", and c_storageTestUnusableFile; the file is
// left as it was. RunStorageTest does the same with storages made
// by the given function (tests pass a broken one).

#include <functional>

#include <boost/filesystem/path.hpp>

#include "Utils/MapCryptoStorage.h"

namespace Utils
{
    class ArgStringList;

    constexpr int c_storageTestUnusableFile = 1;
    int StorageTest(const ArgStringList& args);

    using StorageOpener = std::function<MapCryptoStorage (const boost::filesystem::path& file, bool eraseBadFile)>;
    void RunStorageTest(const StorageOpener& open);
}

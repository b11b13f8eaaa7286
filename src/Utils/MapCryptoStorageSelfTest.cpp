/*
 * Checks that the scrambled storage keeps its values from one opening to the next, as a
 * self-registered entry mode. StorageTest refuses arguments, then passes RunStorageTest an opener
 * for the real storage; a storage I/O fault becomes an exit code, while a failed check leaves as
 * an exception.
 */
#include "Utils/MapCryptoStorageSelfTest.h"

#include <iostream>

#include "Utils/AppEntry.h"
#include "Utils/EntryArgs.h"
#include "Utils/IStoragable.h"
#include "Utils/StringUtils.h"

namespace
{
    const Utils::AppEntryItem g_storageTest("MapCryptoStorage", &Utils::StorageTest, true);
}

int Utils::StorageTest(const ArgStringList& args)
{
    if (!EntryArgs("MapCryptoStorage", args, std::cout).CountIn(0, {}))
        return EntryArgs::c_badArguments;
    try
    {
        RunStorageTest([](const boost::filesystem::path& file, bool eraseBadFile) {
            return MapCryptoStorage(file, eraseBadFile);
        });
    }
    catch (const IStoragable::IoError& e)
    {
        // A file the storage cannot use (a folder, one it cannot read, a full disk) is the
        // machine's fault, not the storage's: said, not raised.
        std::cout << "MapCryptoStorage: " << WstringToUtf8(e.getTextMessage()) << std::endl;
        return c_storageTestUnusableFile;
    }
    return 0;
}

void Utils::RunStorageTest(const StorageOpener& open)
{
    const boost::filesystem::path file("C:\\Tmp\\InstStorage.txt");
    const std::string url1 = "http://host1/a";
    const std::string url2 = "http://host2/b";
    const std::string id1 = "1234";
    const std::string id2 = "968768";
    {
        // The inner blocks destroy each storage before the next opening, so the values checked
        // later can come only from the file.
        MapCryptoStorage storage = open(file, true);
        storage.SetField(url1, id1);
        storage.Save();
    }
    {
        MapCryptoStorage storage = open(file, true);
        ESS_TUT_CHECK(storage.GetField(url1) == id1);
        storage.SetField(url2, id2);
        storage.Save();
    }
    // The third opening shows that the second save, which set only url2, also kept url1.
    MapCryptoStorage storage = open(file, true);
    ESS_TUT_CHECK(storage.GetField(url1) == id1);
    ESS_TUT_CHECK(storage.GetField(url2) == id2);
}

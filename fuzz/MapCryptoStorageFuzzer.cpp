// Scrambled key-value files of arbitrary bytes; a field the storage accepts must read back.
#include <cstdlib>
#include <string>

#include <boost/filesystem.hpp>

#include "Utils/IStoragable.h"
#include "Utils/MapCryptoStorage.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSupport::Init();
    const std::string path = FuzzSupport::WriteScratch("storage.txt", data, size);
    const bool erase = size > 0 && (data[0] & 1) != 0;

    Utils::MapCryptoStorage storage(path, erase);
    const std::string value(reinterpret_cast<const char*>(data), std::min<size_t>(size, 40));
    const std::string name = "n" + std::string(reinterpret_cast<const char*>(data) + size / 2, std::min<size_t>(size / 2, 8));
    if (name.find("###") != std::string::npos)
        return 0;  // a broken call contract, not input the storage must survive
    bool stored = false;
    try
    {
        storage.SetField(name, value);
        stored = true;
    }
    catch (const Utils::MapCryptoStorage::UnstorableField&)
    {
    }
    catch (const ESS::Exception&)
    {
        std::abort();
    }
    if (!stored)
        return 0;

    storage.Save();
    Utils::MapCryptoStorage again(path, false);
    if (again.GetField(name) != value)
        std::abort();
    boost::filesystem::remove(path);
    return 0;
}

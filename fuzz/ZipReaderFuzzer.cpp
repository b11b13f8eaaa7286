// Zip reading and extraction on arbitrary archives: every entry is read to its end, then the
// archive is extracted into a sandbox in which nothing may appear outside the destination.
#include <cstdlib>
#include <vector>

#include <boost/filesystem.hpp>

#include <QString>

#include "Utils/Unzip.h"
#include "Utils/ZipArchive.h"
#include "FuzzSupport.h"

namespace fs = boost::filesystem;

namespace
{
    void ReadAll(const std::string& path)
    {
        Utils::ZipArchive archive(fs::path(path).wstring());
        std::vector<Platform::byte> buffer;
        do
        {
            Utils::ZipItemBase& item = archive.Current();
            while (!item.Read(buffer, 4096))
            {
            }
        } while (archive.Next());
    }

    // The sandbox holds the archive and "out"; anything else got out.
    void CheckSandbox(const fs::path& sandbox)
    {
        for (fs::directory_iterator it(sandbox), end; it != end; ++it)
        {
            const std::string name = it->path().filename().string();
            if (name != "a.zip" && name != "out")
                std::abort();
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSupport::Init();
    const fs::path sandbox = fs::path(FuzzSupport::ScratchDir()) / "sandbox";
    fs::create_directories(sandbox);
    const std::string zip = (sandbox / "a.zip").string();
    {
        std::ofstream(zip, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }

    try
    {
        ReadAll(zip);
    }
    catch (const Utils::ZipArchive::ZipException&)
    {
    }

    const fs::path out = sandbox / "out";
    try
    {
        Utils::Unzip::DoUnzip(QString::fromStdString(zip), QString::fromStdString(out.string()), true, "IBM 866",
                              nullptr, 8 << 20);
    }
    catch (const ESS::Exception&)
    {
    }
    CheckSandbox(sandbox);
    fs::remove_all(out);
    return 0;
}

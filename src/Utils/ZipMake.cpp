#include "Utils/ZipMake.h"

#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

#include <QFile>

#include <boost/filesystem/operations.hpp>
#include <boost/noncopyable.hpp>
#include <fmt/format.h>
#include <fmt/xchar.h>
#include <zip.h>

#include "ESS/ErrorsSubsystem.h"
#include "Platform/FileReplace.h"
#include "Platform/FileSizeSignal.h"
#include "Utils/ByteArray.h"
#include "Utils/DebugLogFile.h"
#include "Utils/QtFileOpen.h"
#include "Utils/StringUtils.h"
#include "Utils/ZipEntryName.h"

namespace fs = boost::filesystem;

namespace
{
    ESS_TYPEDEF(ZipException);

    const std::size_t c_bufferSize = 16384;
    const qint64 c_zip64Size = 0xFFFFFFFFLL;  // files from this size on need zip64 fields
    const int c_memLevel = 8;

    std::wstring Description(const fs::path& zipPath, const std::vector<fs::path>& files, const fs::path& rootPath,
                             const Utils::ZipNameMap& namesMap)
    {
        std::wstring text = fmt::format(L"ZipMake to {}\nrootPath: {}\n", zipPath.wstring(), rootPath.wstring());
        for (const fs::path& file : files)
            text += fmt::format(L"File to add: {}\n", file.wstring());
        text += L"namesMap:\n";
        for (const auto& entry : namesMap)
            text += fmt::format(L"Path {} mapped to {}\n", entry.first.wstring(), entry.second);
        return text;
    }

    // minizip "opens" the archive through this: the stream of the temporary file, already open.
    voidpf ZCALLBACK OpenGivenStream(voidpf opaque, const void*, int)
    {
        return opaque;
    }

    // The archive being written: a temporary file beside the target (Platform/FileReplace.h),
    // renamed onto it by Close().
    class ZipHandle : boost::noncopyable
    {
    public:
        ZipHandle(const fs::path& zipPath, const std::string& archiveName) : m_file(zipPath.string())
        {
            if (!m_file.Open())
                ESS_THROW(ZipException, "Can't open zip " + archiveName);
            // minizip closes its stream itself: a stream of its own over a copy of the descriptor,
            // above the standard streams.
            const int fd = ::fcntl(m_file.Descriptor(), F_DUPFD_CLOEXEC, 3);
            FILE* stream = fd >= 0 ? ::fdopen(fd, "w+b") : nullptr;
            if (stream == nullptr)
            {
                if (fd >= 0)
                    ::close(fd);
                ESS_THROW(ZipException, "Can't open zip " + archiveName);
            }
            zlib_filefunc64_def io;
            fill_fopen64_filefunc(&io);
            io.zopen64_file = &OpenGivenStream;
            io.opaque = stream;
            // On failure the library has closed the stream itself.
            m_h = zipOpen2_64(archiveName.c_str(), APPEND_STATUS_CREATE, nullptr, &io);
            if (m_h == nullptr)
                ESS_THROW(ZipException, "Can't open zip " + archiveName);
        }

        // An archive not closed is abandoned: its temporary file goes with m_file.
        ~ZipHandle()
        {
            if (m_h != nullptr)
                zipClose(m_h, nullptr);
        }

        zipFile Get() const { return m_h; }

        // The stream's close flushes it and says whether that worked; the commit syncs and renames.
        void Close()
        {
            ESS_ASSERT(m_h);
            const int err = zipClose(m_h, nullptr);
            m_h = nullptr;
            if (err != ZIP_OK || !m_file.Commit())
                ESS_THROW(ZipException, "Can't write data");
        }

    private:
        Platform::FileReplace m_file;
        zipFile m_h = nullptr;
    };

    // One entry open for writing; an entry left by an exception is closed with what it got.
    class ZipFile : boost::noncopyable
    {
    public:
        ZipFile(zipFile zip, const std::string& name, bool zip64) : m_zip(zip)
        {
            const zip_fileinfo info{};
            if (zipOpenNewFileInZip3_64(m_zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                        Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, c_memLevel, Z_DEFAULT_STRATEGY,
                                        nullptr, 0, zip64 ? 1 : 0) != ZIP_OK)
                ESS_THROW(ZipException, "Can't add file to zip " + name);
            m_open = true;
        }

        ~ZipFile()
        {
            if (m_open)
                zipCloseFileInZip(m_zip);
        }

        void Write(const Utils::ByteArray& buff)
        {
            if (zipWriteInFileInZip(m_zip, buff.GetData(), static_cast<unsigned>(buff.Size())) < 0)
                ESS_THROW(ZipException, "Can't write data");
        }

        void Close()
        {
            m_open = false;
            if (zipCloseFileInZip(m_zip) != ZIP_OK)
                ESS_THROW(ZipException, "Can't write data");
        }

    private:
        zipFile m_zip;
        bool m_open = false;
    };

    std::wstring EntryName(const fs::path& file, const fs::path& rootPath, const Utils::ZipNameMap& namesMap)
    {
        const auto mapped = namesMap.find(file);
        if (mapped != namesMap.end() && !mapped->second.empty())
            return mapped->second;
        if (!rootPath.empty())
            return fs::relative(file, rootPath).wstring();
        return file.filename().wstring();
    }

    void AddFile(zipFile zip, const fs::path& path, const fs::path& rootPath, const Utils::ZipNameMap& namesMap,
                 Utils::ByteArray& buff)
    {
        QFile file(QString::fromStdWString(path.wstring()));
        if (!Utils::OpenAboveStandardStreams(file, QIODevice::ReadOnly))
            ESS_THROW(ZipException, L"Can't read file " + path.wstring());

        const std::wstring name = EntryName(path, rootPath, namesMap);
        Utils::DebugLogFile::Write(fmt::format(L"Adding to zip {} as {}\n", path.wstring(), name), false);
        const std::string utf8Name = Utils::WstringToUtf8(name);
        if (!Utils::ZipEntryNameStaysInside(name))
            ESS_THROW(ZipException, "Can't add file to zip " + utf8Name);

        ZipFile entry(zip, utf8Name, file.size() >= c_zip64Size);
        qint64 total = 0;
        while (!file.atEnd())
        {
            const qint64 res = file.read(reinterpret_cast<char*>(buff.GetDataForWrite()),
                                         static_cast<qint64>(buff.Capacity()));
            if (res == 0)
                break;
            if (res < 0)
                ESS_THROW(ZipException, L"Can't read file " + path.wstring());
            ESS_ASSERT(res > 0 && res <= static_cast<qint64>(buff.Capacity()));
            buff.Resize(static_cast<std::size_t>(res));
            entry.Write(buff);
            total += res;
        }
        if (total != file.size())
            ESS_THROW(ZipException, "Bad file size!");
        entry.Close();
    }
}

void Utils::ZipMake(const fs::path& zipPath, const std::vector<fs::path>& files, const fs::path& rootPath,
                    const ZipNameMap& namesMap)
{
    DebugLogFile::Write(Description(zipPath, files, rootPath, namesMap), false);
    const std::string archiveName = UnicodeToLocaleString(zipPath.wstring());
    ESS_ASSERT(!archiveName.empty());

    // minizip writes through a C stream of its own, which flushes when it likes: SIGXFSZ is held
    // off for the whole archive, so a write past the file-size limit fails (EFBIG) as on a full
    // disk, and the archive is abandoned.
    Platform::FileSizeSignalHeld held;
    try
    {
        ZipHandle zip(zipPath, archiveName);
        ByteArray buff(c_bufferSize);
        for (const fs::path& file : files)
            AddFile(zip.Get(), file, rootPath, namesMap, buff);
        zip.Close();
    }
    catch (...)
    {
        held.WriteFailed();
        throw;
    }
}

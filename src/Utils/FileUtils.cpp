/*
 * Runs the program's file and folder work and reports failures as false results with a wide text.
 * Removing is a mutual recursion: RemoveFolder calls DoRemoveFolder, which empties the folder
 * through ClearFolder, which calls RemoveFolder again for real sub-folders and RemoveFile for
 * every entry. In that recursion an empty text means success, so a text collected at a deep level
 * makes the levels above it fail too. Copies that overwrite, and FileSave, hand the writing to the
 * Platform layer, so that a target is replaced whole or not at all.
 */
#include "Utils/FileUtils.h"

#include <ctime>
#include <memory>
#include <sstream>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include <boost/date_time/c_local_time_adjustor.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/filesystem.hpp>

#include <fmt/xchar.h>

#include <QFile>
#include <QString>

#include "ESS/ErrorsSubsystem.h"
#include "Platform/CloseOnExecFile.h"
#include "Platform/DescriptorIo.h"
#include "Platform/FileReplace.h"
#include "Platform/ProgramRun.h"
#include "Utils/ExeName.h"
#include "Utils/QtFileOpen.h"
#include "Utils/StringUtils.h"

namespace fs = boost::filesystem;

namespace
{
    // Used for two waits in LockedFileInfo, so a tool that hangs can hold the caller for up to 10
    // s.
    const int c_toolTimeoutMs = 5000;
    const std::size_t c_copyChunk = 64 * 1024;

    // Paths are UTF-8 on the target platform; this conversion never fails on content.
    std::wstring W(const fs::path& p) { return Utils::Utf8ToWstring(p.string()); }

    // System messages come in the locale's encoding, unlike paths, so they must not go through
    // W().
    std::wstring Msg(const boost::system::error_code& ec) { return Utils::LocaleStringToUnicode(ec.message()); }

    void SetError(std::wstring* error, const std::wstring& text)
    {
        if (error != nullptr)
            *error = text;
    }

    // A folder in its own right: a link to a folder is not one (it is removed as a link).
    bool IsRealFolder(const fs::path& p)
    {
        // symlink_status looks at the entry itself; status would follow a link and let the
        // recursion empty the link's target.
        boost::system::error_code ec;
        return fs::symlink_status(p, ec).type() == fs::directory_file && !ec;
    }

    bool IsLink(const fs::path& p)
    {
        boost::system::error_code ec;
        return fs::symlink_status(p, ec).type() == fs::symlink_file && !ec;
    }

    // Opens the listing; a failure is collected and leaves the listing empty.
    fs::directory_iterator OpenListing(const fs::path& path, std::wostringstream& text)
    {
        boost::system::error_code ec;
        fs::directory_iterator it(path, ec);
        if (ec)
        {
            // The text alone reports the failure: the end iterator returned below makes the
            // caller's loop run zero times, and FinishCollected then returns false because the
            // text is not empty.
            text << L"code: " << ec.value() << L": " << Msg(ec);
            return fs::directory_iterator();
        }
        return it;
    }

    // Success is the absence of collected text, so whatever goes wrong in a loop must add
    // something to it. The error is assigned on success too, which clears an older text of the
    // caller.
    bool FinishCollected(const std::wostringstream& text, std::wstring* error)
    {
        const std::wstring collected = text.str();
        SetError(error, collected);
        return collected.empty();
    }

    // The target replaced whole by the source's bytes (Platform/FileReplace.h); on failure the
    // target stays as it was and the error says "Can't copy <from> to <to>: <the system's reason>".
    bool ReplaceByCopy(const fs::path& from, const fs::path& to, std::wstring* error)
    {
        Platform::FileReplace target(to.string());
        const int source = Platform::OpenCloseOnExec(from.string(), O_RDONLY);
        // The target is opened only once the source is, so an unreadable source never touches the
        // target's side and errno still tells why the source failed.
        bool copied = source >= 0 && target.Open();
        std::string chunk;
        while (copied)
        {
            // Emptied each round, so that the size tested below is that of this read only.
            chunk.clear();
            copied = Platform::ReadUpTo(source, c_copyChunk, chunk) && target.Write(chunk.data(), chunk.size());
            // A short chunk means the end of the source. 150000 bytes come as 65536, 65536 and
            // 18928, and the third ends the loop; a source of exactly 65536 bytes needs a second
            // round that reads nothing.
            if (chunk.size() < c_copyChunk)
                break;
        }
        // Reached with every byte written or with 'copied' false; in the second case Commit is
        // skipped and the target keeps its old content.
        copied = copied && target.Commit();
        // Taken before close, which may change errno. The value has a meaning only when 'copied'
        // is false.
        const int why = errno;
        if (source >= 0)
            ::close(source);
        if (!copied)
            SetError(error, fmt::format(L"Can't copy {} to {}: {}", W(from), W(to),
                                        Utils::LocaleStringToUnicode(std::generic_category().message(why))));
        return copied;
    }

    // The order of checks matters. PathExists and is_directory follow links, so a dangling link is
    // reported as missing and a link to a file as no folder; only a link to a folder gets as far
    // as the IsLink test.
    bool DoRemoveFolder(const fs::path& path, bool renameFirst, std::wstring& text)
    {
        if (!Utils::PathExists(path))
        {
            text = fmt::format(L"path {} doesn't exist", W(path));
            return false;
        }
        boost::system::error_code ec;
        if (!fs::is_directory(path, ec))
        {
            text = fmt::format(L"path {} is not directory", W(path));
            return false;
        }
        if (IsLink(path))
            return Utils::RemoveFile(path, &text);  // the link goes, its target stays
        fs::path work = path;
        if (renameFirst)
        {
            // The rename is a test as well as a move: if it fails, nothing inside has been deleted
            // yet. Once it succeeds the work goes on under the new name, and a later failure
            // leaves the remains there.
            work = Utils::details::TemporaryFolderName(path);
            fs::rename(path, work, ec);
            if (ec)
            {
                text = fmt::format(L"path {} is in use", W(path));
                return false;
            }
        }
        // ClearFolder has already put its collected errors in 'text'.
        if (!Utils::ClearFolder(work, &text))
            return false;
        // Removes an empty folder only, hence the clearing first. An entry that appeared in the
        // meantime makes this fail rather than be lost.
        const bool removed = fs::remove(work, ec);
        if (ec || !removed)
        {
            text = fmt::format(L"code: {}: {}", ec.value(), Msg(ec));
            return false;
        }
        return true;
    }
}

bool Utils::PathExists(const FsPath& path)
{
    boost::system::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    // A query that fails, for instance in a folder that may not be searched, counts as "doesn't
    // exist", as does a link whose target is gone.
    return !ec && st.type() != fs::file_not_found && st.type() != fs::status_error;
}

bool Utils::CreatePath(const FsPath& path)
{
    if (path.empty())
        return false;
    boost::system::error_code ec;
    fs::create_directories(path, ec);
    // The result of create_directories is not used, since it is false also for a folder that was
    // already there; only the error code tells a failure.
    return !ec;
}

bool Utils::CheckAndCreatePath(const FsPath& path)
{
    if (path.empty())
        return false;
    if (PathExists(path))
        return true;
    return CreatePath(path);
}

bool Utils::CheckAndCreatePaths(const std::vector<FsPath>& paths)
{
    for (const FsPath& p : paths)
    {
        // Folders created before the failing one stay. An empty list gives true.
        if (!CheckAndCreatePath(p))
            return false;
    }
    return true;
}

bool Utils::RemoveFile(const FsPath& filePath, std::wstring* error)
{
    ESS_ASSERT(!filePath.empty());
    boost::system::error_code ec;
    fs::remove(filePath, ec);
    // The error code decides, not the result of remove, which is false when nothing was there. On
    // success 'error' is left untouched.
    if (!ec)
        return true;
    SetError(error, L"Can't delete file: " + W(filePath) + L" // " + Msg(ec));
    return false;
}

bool Utils::ClearFolder(const FsPath& path, std::wstring* error)
{
    ESS_ASSERT(!path.empty());
    // Tested before the assertion below, so that a missing folder is an ordinary error and only an
    // existing non-folder is fatal.
    if (!PathExists(path))
    {
        SetError(error, L"path " + W(path) + L" doesn't exist");
        return false;
    }
    boost::system::error_code ec;
    ESS_ASSERT(boost::filesystem::is_directory(path, ec));

    std::wostringstream text;
    for (fs::directory_iterator it = OpenListing(path, text); it != fs::directory_iterator(); ++it)
    {
        const fs::path entry = it->path();
        std::wstring entryText;
        if (IsRealFolder(entry))
        {
            // The result is not needed: RemoveFolder always assigns the text, and leaves it empty
            // on success.
            RemoveFolder(entry, false, &entryText);
            if (!entryText.empty())
                text << entryText << L"; ";
        }
        entryText.clear();
        // Also runs for a folder just removed, where it finds nothing and succeeds. If the folder
        // could not be removed, this attempt normally fails as well and adds a second text for the
        // same entry.
        if (!RemoveFile(entry, &entryText))
            text << entryText << L"; ";
    }
    return FinishCollected(text, error);
}

bool Utils::RemoveFolder(const FsPath& path, bool renameFirst, std::wstring* error)
{
    std::wstring text;
    const bool ok = DoRemoveFolder(path, renameFirst, text);
    // Assigned on success too, as an empty text; ClearFolder relies on that.
    SetError(error, text);
    return ok;
}

bool Utils::ClearFilesInFolder(const FsPath& path, const boost::function<bool (const FsPath&)>& checkFn,
                               std::wstring* error)
{
    ESS_ASSERT(!path.empty());
    ESS_ASSERT(checkFn);
    if (!PathExists(path))
    {
        SetError(error, L"path " + W(path) + L" doesn't exist");
        return false;
    }
    boost::system::error_code ec;
    ESS_ASSERT(boost::filesystem::is_directory( path, ec ));

    std::wostringstream text;
    for (fs::directory_iterator it = OpenListing(path, text); it != fs::directory_iterator(); ++it)
    {
        const fs::path entry = it->path();
        // is_directory follows links, so a link to a folder stays and is not shown to checkFn. A
        // link to a file is shown, and if accepted the link goes, not the file.
        if (fs::is_directory(entry, ec) || !checkFn(entry))
            continue;
        std::wstring entryText;
        // A file that cannot be removed does not stop the loop; its text is collected and the
        // result is false at the end.
        if (!RemoveFile(entry, &entryText))
            text << entryText << L"; ";
    }
    return FinishCollected(text, error);
}

bool Utils::RenameFolder(const FsPath& from, const FsPath& to, std::wstring* error)
{
    boost::system::error_code ec;
    // A plain system rename: between two file systems it fails instead of copying.
    fs::rename(from, to, ec);
    if (!ec)
        return true;
    SetError(error, L"code: " + std::to_wstring(ec.value()) + L": " + Msg(ec));
    return false;
}

bool Utils::IsRegularFile(const FsPath& path, std::wstring* error)
{
    // The one failure here that leaves 'error' unassigned.
    if (path.empty())
        return false;
    if (!PathExists(path))
    {
        SetError(error, W(path) + L" does not exist.");
        return false;
    }
    boost::system::error_code ec;
    // Follows links, so a link to a regular file passes.
    if (fs::is_regular_file(path, ec))
        return true;
    SetError(error, W(path) + L" is not a regular file.");
    return false;
}

bool Utils::CopyFile(const FsPath& fileFrom, const FsPath& fileTo, bool overwrite, std::wstring* error)
{
    ESS_ASSERT(!fileFrom.empty());
    if (!IsRegularFile(fileFrom, error))
        return false;
    ESS_ASSERT(!fileTo.empty());
    if (overwrite)
        return ReplaceByCopy(fileFrom, fileTo, error);
    try
    {
        // An existing target makes this throw, which becomes the false result and text below.
        fs::copy_file(fileFrom, fileTo, fs::copy_options::none);  // a new file or none
        return true;
    }
    catch (const std::exception& e)
    {
        SetError(error, LocaleStringToUnicode(e.what()));
        return false;
    }
}

Utils::FsPath Utils::MakeDestinationName(const FsPath& fileFrom, const FsPath& dirTo, std::wstring* error)
{
    ESS_ASSERT(!dirTo.empty());
    ESS_ASSERT(!fileFrom.empty());
    const FsPath name = fileFrom.filename();
    if (name.empty())
    {
        SetError(error, W(fileFrom) + L" incorrect file name from boost.");
        return {};
    }
    return dirTo / name;
}

bool Utils::CopyFileToDirectory(const FsPath& fileFrom, const FsPath& dirTo, bool overwrite, std::wstring* error)
{
    ESS_ASSERT(!dirTo.empty());
    ESS_ASSERT(!fileFrom.empty());
    const FsPath target = MakeDestinationName(fileFrom, dirTo, error);
    // MakeDestinationName has already set the error.
    if (target.empty())
        return false;
    return CopyFile(fileFrom, target, overwrite, error);
}

bool Utils::CopyRecursive(const FsPath& from, const FsPath& to)
{
    if (PathExists(to))
        return false;
    boost::system::error_code ec;
    // Follows links: a link is copied as the file or folder it leads to, not as a link.
    const fs::file_status st = fs::status(from, ec);
    if (!ec && fs::is_directory(st))
    {
        // Unlike in CreatePath, 'created' must be true: a folder that was made by someone else
        // after the check above is not merged into.
        const bool created = fs::create_directories(to, ec);
        if (ec || !created)
            return false;
        for (fs::directory_iterator it(from); it != fs::directory_iterator(); ++it)
        {
            // The first failure ends the whole copy; what was copied so far stays in the target.
            if (!CopyRecursive(it->path(), to / it->path().filename()))
                return false;
        }
        return true;
    }
    if (!ec && fs::is_regular_file(st))
    {
        fs::copy_file(from, to, ec);
        return !ec;
    }
    return false;
}

boost::optional<std::uintmax_t> Utils::GetDiskFreeSpaceBytes(const FsPath& path)
{
    boost::system::error_code ec;
    const fs::space_info info = fs::space(path, ec);
    if (ec)
        return boost::none;
    return info.available;
}

bool Utils::IsLowDiskSpace(const FsPath& path, std::size_t thresholdKb)
{
    const boost::optional<std::uintmax_t> available = GetDiskFreeSpaceBytes(path);
    // An unknown free space is not "low". The widening comes before the product, so it cannot
    // overflow a 32-bit size_t. With 1024 KB the limit is 1048576 bytes, and exactly that much is
    // still enough.
    return available && *available < static_cast<std::uintmax_t>(thresholdKb) * 1024u;
}

boost::posix_time::ptime Utils::FileLocalTime(const FsPath& path)
{
    const std::time_t t = fs::last_write_time(path);
    using Adjustor = boost::date_time::c_local_adjustor<boost::posix_time::ptime>;
    // The file time counts from the epoch in UTC; the adjustor applies the C library's local
    // offset for that moment.
    return Adjustor::utc_to_local(boost::posix_time::from_time_t(t));
}

bool Utils::FileSave(const FsPath& path, const void* data, std::size_t size, bool overwrite)
{
    if (!overwrite && PathExists(path))
        return false;
    const FsPath parent = path.parent_path();
    // CreatePath is also true for a folder that exists, so only a real failure stops the save.
    if (parent.empty() || !CreatePath(parent))
        return false;
    return Platform::WriteFileBytes(path.string(), data, size);
}

std::string Utils::ReadWholeFile(const FsPath& path)
{
    QFile file(QString::fromStdWString(W(path)));
    if (!Utils::OpenAboveStandardStreams(file, QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    // The size is passed explicitly, so that zero bytes in the content do not cut the string.
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

std::string Utils::LockedFileInfo(const FsPath& path)
{
    if (!PathExists(path))
        return "Specified filename " + path.string() + " does not exist.";
    return details::LockedFileInfo(path, ExeName::Instance().GetExeName().parent_path() / "handle.exe");
}

std::string Utils::details::LockedFileInfo(const FsPath& path, const FsPath& tool)
{
    if (!PathExists(path))
        return "Specified filename " + path.string() + " does not exist.";
    if (!PathExists(tool))
        return "Could not find " + tool.string() + " file.";
    // An argument vector, never a shell: the path is passed as it is. The tool inherits nothing
    // but the standard streams; its standard output is what it says (its input and error streams
    // are the null device), and the start is known at once.
    int error = 0;
    const std::unique_ptr<Platform::ProgramRun> run = Platform::ProgramRun::Start(
        tool.string(), {path.string()}, Platform::ProgramRun::Streams::OutputCaptured, error);
    if (!run)
        return "Cannot start process.";
    if (!run->WaitFinished(c_toolTimeoutMs))
    {
        run->Kill();
        // Gives the killed tool a bounded time to end; the answer is the same whether it does or
        // not.
        run->WaitFinished(c_toolTimeoutMs);
        return "Cannot end process.";
    }
    return run->Output();
}

// Keeps the extension last: "/a/data.v1" becomes "/a/data_tmp.v1". Without one, "/a/data" becomes
// "/a/data_tmp", and a name such as "/a/.cfg" becomes "/a/.cfg_tmp". The parent is unchanged, so
// the rename stays within one folder.
Utils::FsPath Utils::details::TemporaryFolderName(const FsPath& path)
{
    const FsPath stem = path.stem();
    const FsPath ext = path.extension();
    if (!stem.empty() && !ext.empty())
        return path.parent_path() / (stem.string() + "_tmp" + ext.string());
    return FsPath(path.string() + "_tmp");
}

QString Utils::PathToQString(const FsPath& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path.string()));
}

Utils::FsPath Utils::QStringToPath(const QString& name)
{
    return FsPath(QFile::encodeName(name).toStdString());
}

// Compares whole path elements, not characters. For base "/a/b", "/a/b/c" gives "/a/b/c", then
// "/a/b": true; "/a/bc" gives "/a/bc", "/a", "/": false. The root and a bare relative name have no
// parent, which ends the loop.
bool Utils::IsSubpath(const FsPath& base, const FsPath& p)
{
    for (FsPath cur = p;; cur = cur.parent_path())
    {
        if (cur == base)
            return true;
        if (!cur.has_parent_path())
            return false;
    }
}

std::pair<bool, std::uintmax_t> Utils::GetFilesSize(const std::vector<FsPath>& files)
{
    std::uintmax_t sum = 0;
    for (const FsPath& f : files)
    {
        boost::system::error_code ec;
        const std::uintmax_t size = fs::file_size(f, ec);
        // The sum so far is returned with the failure: sizes 10 and 20 followed by a missing file
        // give {false, 30}.
        if (ec)
            return {false, sum};
        sum += size;
    }
    return {true, sum};
}

#include "BvLogV2/Output/LogDecryptor.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <iterator>
#include <system_error>
#include <vector>

#include <sys/stat.h>

#include <boost/algorithm/string/predicate.hpp>
#include <boost/filesystem/operations.hpp>

#include <QDataStream>
#include <QFile>
#include <QFileDevice>

#include "Platform/FileReplace.h"
#include "Platform/FileSizeSignal.h"
#include "Utils/ArgStringList.h"
#include "Utils/EntryArgs.h"
#include "Utils/FileUtils.h"
#include "Utils/QtFileOpen.h"
#include "Utils/StringUtils.h"

namespace fs = boost::filesystem;

namespace BvLogV2
{
    namespace
    {
        const qint64 c_chunkSize = 0x20000;

        const char* const c_errOpenIn = "Can't open input file";
        const char* const c_errSize = "Bad size";
        const char* const c_errHeader = "Bad header";
        const char* const c_errVersion = "Bad version";
        const char* const c_errOpenOut = "Can't open output file";
        const char* const c_errOutIsIn = "Output file is the input file";
        const char* const c_errBom = "Can't write BOM to output file";
        const char* const c_errRead = "Error read block";
        const char* const c_errWrite = "Error write block";

        // A command-line argument (locale encoding) as a path in the bytes files are opened with.
        fs::path ArgToPath(const std::string& arg)
        {
            const QString name = QString::fromStdWString(Utils::LocaleStringToUnicode(arg));
            return Utils::QStringToPath(name);
        }

        const char* const c_decryptedTail = "_dc.log";

        // "<folder>/<stem>_dc.log"
        fs::path DecryptedName(const fs::path& in)
        {
            return in.parent_path() / (in.stem().string() + c_decryptedTail);
        }

        // A ".log" entry of the folder that is not one of the decryptor's own results: those are
        // plain text, and a second walk over the folder must not stop at them.
        bool IsLogToDecrypt(const fs::path& path)
        {
            using boost::algorithm::ends_with;
            return ends_with(path.native(), ".log") && !ends_with(path.native(), c_decryptedTail);
        }

        void Line(const std::string& text)
        {
            std::cout << text << std::endl;
        }

        // "<name>: <why>" for a file the system failed to open, read or write (the name left out
        // when empty: the caller names the input), "" when the device is no file or reports no error.
        std::string ReasonOf(const QIODevice& device, const std::string& name)
        {
            const QFileDevice* file = qobject_cast<const QFileDevice*>(&device);
            if (file == nullptr || file->error() == QFileDevice::NoError)
                return std::string();
            const std::string why = file->errorString().toStdString();
            return name.empty() ? why : name + ": " + why;
        }

        std::string NameOf(const QIODevice& device)
        {
            const QFileDevice* file = qobject_cast<const QFileDevice*>(&device);
            return file == nullptr ? std::string() : Utils::QStringToPath(file->fileName()).string();
        }

        // Goes on after a short write, so that a file the system stops filling reports why.
        bool WriteWhole(QIODevice& out, const char* data, qint64 size)
        {
            while (size > 0)
            {
                const qint64 n = out.write(data, size);
                if (n <= 0)
                    return false;
                data += n;
                size -= n;
            }
            return true;
        }

        DecryptResult DecryptBodyNamed(QIODevice& in, QIODevice& out, std::uint32_t seed, const std::string& outName);

        // "Error: <text>[: <reason>] (file <name>)"
        std::string ErrorLine(const DecryptResult& result, const std::string& name)
        {
            const std::string reason = result.reason.empty() ? std::string() : ": " + result.reason;
            return "Error: " + result.error + reason + " (file " + name + ")";
        }

        // "a.log, b.log", or "none".
        std::string NameList(std::vector<fs::path>::const_iterator first, std::vector<fs::path>::const_iterator last)
        {
            if (first == last)
                return "none";
            std::string list;
            for (; first != last; ++first)
                list += (list.empty() ? "" : ", ") + first->filename().string();
            return list;
        }

        class LogDecryptor
        {
        public:
            static DecryptResult Do(const fs::path& in, const fs::path& out, std::uint32_t seed)
            {
                // Said as the file system says it, without its warning on the standard error stream.
                if (in.empty())
                    return {c_errOpenIn, "No file name specified"};
                QFile input(Utils::PathToQString(in));
                if (!Utils::OpenAboveStandardStreams(input, QIODevice::ReadOnly))
                    return {c_errOpenIn, ReasonOf(input, std::string())};
                if (input.size() <= 7)
                    return {c_errSize, std::string()};

                QDataStream stream(&input);
                char signature[4];
                if (stream.readRawData(signature, 4) != 4 || std::memcmp(signature, c_logEncSignature, 4) != 0)
                    return {c_errHeader, ReasonOf(input, std::string())};
                qint32 version = 0;
                stream >> version;
                if (stream.status() != QDataStream::Ok || version != c_logEncVersion)
                    return {c_errVersion, ReasonOf(input, std::string())};

                // Opening it would empty the input (a link to it, or the same file by another name).
                boost::system::error_code ec;
                if (fs::equivalent(in, out, ec) && !ec)
                    return {c_errOutIsIn, out.string()};
                // Written beside the output and renamed over it: an earlier result stays whole
                // until the new one is. A new result is its owner's alone: the text may name
                // servers, ports and sessions.
                const bool isNew = IsAbsent(out);
                Platform::FileReplace replace(out.string());
                QFile output;
                if (!replace.Open() || (isNew && ::fchmod(replace.Descriptor(), S_IRUSR | S_IWUSR) != 0) ||
                    !output.open(replace.Descriptor(), QIODevice::WriteOnly | QIODevice::Unbuffered,
                                 QFileDevice::DontCloseHandle))
                    return {c_errOpenOut, SystemReason(out)};
                // Past the file-size limit a write fails with EFBIG (SIGXFSZ held off), as on a full disk.
                Platform::FileSizeSignalHeld held;
                DecryptResult result = DecryptBodyNamed(input, output, seed, out.string());
                if (result.error.empty() && !replace.Commit())
                    result = {c_errWrite, SystemReason(out)};
                if (!result.error.empty())
                    held.WriteFailed();
                return result;
            }

        private:
            // Nothing at the path, a dangling link's target included: the replace makes a new file.
            static bool IsAbsent(const fs::path& out)
            {
                struct stat st;
                return ::stat(out.c_str(), &st) != 0 && errno == ENOENT;
            }

            static std::string SystemReason(const fs::path& out)
            {
                return out.string() + ": " + std::generic_category().message(errno);
            }
        };
    }

    namespace
    {
        DecryptResult DecryptBodyNamed(QIODevice& in, QIODevice& out, std::uint32_t seed, const std::string& outName)
        {
            if (!WriteWhole(out, "\xEF\xBB\xBF", 3))
                return {c_errBom, ReasonOf(out, outName)};

            StreamTransform key(seed);
            std::vector<char> buffer(static_cast<std::size_t>(c_chunkSize));
            for (;;)
            {
                const qint64 count = in.read(buffer.data(), c_chunkSize);
                if (count < 0)
                    return {c_errRead, ReasonOf(in, std::string())};
                if (count > 0)
                {
                    const Utils::ByteArray plain = key.BlockProcess(buffer.data(), static_cast<std::size_t>(count));
                    if (!WriteWhole(out, reinterpret_cast<const char*>(plain.GetData()), count))
                        return {c_errWrite, ReasonOf(out, outName)};
                }
                if (count < c_chunkSize)
                    break;
            }

            // Buffered bytes that never reach the file are a failure too.
            if (QFileDevice* file = qobject_cast<QFileDevice*>(&out))
            {
                if (!file->flush())
                    return {c_errWrite, ReasonOf(out, outName)};
            }
            return {};
        }
    }

    DecryptResult details::DecryptBodyWithReason(QIODevice& in, QIODevice& out, std::uint32_t seed)
    {
        return DecryptBodyNamed(in, out, seed, NameOf(out));
    }

    std::string details::DecryptBody(QIODevice& in, QIODevice& out, std::uint32_t seed)
    {
        return DecryptBodyWithReason(in, out, seed).error;
    }

    DecryptResult DecryptLog(const fs::path& in, const fs::path& out, std::uint32_t seed)
    {
        return LogDecryptor::Do(in, out, seed);
    }

    std::string DecryptLogFile(const fs::path& in, const fs::path& out, std::uint32_t seed)
    {
        return DecryptLog(in, out, seed).error;
    }

    int LogDecr(const Utils::ArgStringList& args)
    {
        const Utils::EntryArgs given("LogDecr", args, std::cout);
        if (!given.CountIn(1, {"file"}) || (args[0].empty() && !given.Refuse(0, "file", "is empty: no log to read")))
        {
            Line("Please, pass encrypted log name as first arg!");
            return Utils::EntryArgs::c_badArguments;
        }
        const fs::path in = ArgToPath(args[0]);
        const fs::path out = DecryptedName(in);
        const DecryptResult result = DecryptLog(in, out);
        if (!result.error.empty())
        {
            Line(ErrorLine(result, in.string()));
            return c_decryptFailed;
        }
        Line("File saved as " + out.string());
        return 0;
    }

    int LogDecrPath(const Utils::ArgStringList& args)
    {
        const Utils::EntryArgs given("LogDecrPath", args, std::cout);
        if (!given.CountIn(1, {"folder"}) || (args[0].empty() && !given.Refuse(0, "folder", "is empty: no folder to read")))
        {
            Line("Please, pass path with encrypted logs as first arg!");
            return Utils::EntryArgs::c_badArguments;
        }
        const fs::path folder = ArgToPath(args[0]);

        // Listed first: the results written below must not show up in the walk itself.
        std::vector<fs::path> entries;
        boost::system::error_code ec;
        // Regular files only (a link to one too): a folder or a pipe named "x.log" is no log.
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        {
            boost::system::error_code statusError;
            if (fs::is_regular_file(it->status(statusError)))
                entries.push_back(it->path());
        }
        if (ec)
        {
            Line("Error: Can't read folder " + folder.string() + ": " + ec.message());
            return c_decryptFailed;
        }

        // In name order, so that which logs a failure leaves undone does not depend on the folder.
        std::vector<fs::path> logs;
        std::copy_if(entries.begin(), entries.end(), std::back_inserter(logs), &IsLogToDecrypt);
        if (logs.empty())
        {
            Line("Error: No log file in " + folder.string() + " (a name ending in .log, not in " + c_decryptedTail + ")");
            return c_decryptFailed;
        }
        std::sort(logs.begin(), logs.end(),
                  [](const fs::path& a, const fs::path& b) { return a.filename().native() < b.filename().native(); });
        for (auto in = logs.cbegin(); in != logs.cend(); ++in)
        {
            const fs::path out = DecryptedName(*in);
            const DecryptResult result = DecryptLog(*in, out);
            if (!result.error.empty())
            {
                Line(ErrorLine(result, in->filename().string()));
                Line("Done: " + NameList(logs.cbegin(), in) + "; not done: " + NameList(in, logs.cend()));
                return c_decryptFailed;
            }
            Line("File " + in->filename().string() + " saved as " + out.string());
        }
        return 0;
    }
}

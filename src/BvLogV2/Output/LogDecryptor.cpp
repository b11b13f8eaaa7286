#include "BvLogV2/Output/LogDecryptor.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <vector>

#include <boost/algorithm/string/predicate.hpp>
#include <boost/filesystem/operations.hpp>

#include <QDataStream>
#include <QFile>
#include <QFileDevice>

#include "Utils/ArgStringList.h"
#include "Utils/EntryArgs.h"
#include "Utils/FileUtils.h"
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

        class LogDecryptor
        {
        public:
            static std::string Do(const fs::path& in, const fs::path& out, std::uint32_t seed)
            {
                QFile input(Utils::PathToQString(in));
                if (!input.open(QIODevice::ReadOnly))
                    return c_errOpenIn;
                if (input.size() <= 7)
                    return c_errSize;

                QDataStream stream(&input);
                char signature[4];
                if (stream.readRawData(signature, 4) != 4 || std::memcmp(signature, c_logEncSignature, 4) != 0)
                    return c_errHeader;
                qint32 version = 0;
                stream >> version;
                if (stream.status() != QDataStream::Ok || version != c_logEncVersion)
                    return c_errVersion;

                QFile output(Utils::PathToQString(out));
                if (!output.open(QIODevice::WriteOnly | QIODevice::Truncate))
                    return c_errOpenOut;
                return details::DecryptBody(input, output, seed);
            }
        };
    }

    std::string details::DecryptBody(QIODevice& in, QIODevice& out, std::uint32_t seed)
    {
        if (out.write("\xEF\xBB\xBF", 3) != 3)
            return c_errBom;

        StreamTransform key(seed);
        std::vector<char> buffer(static_cast<std::size_t>(c_chunkSize));
        for (;;)
        {
            const qint64 count = in.read(buffer.data(), c_chunkSize);
            if (count < 0)
                return c_errRead;
            if (count > 0)
            {
                const Utils::ByteArray plain = key.BlockProcess(buffer.data(), static_cast<std::size_t>(count));
                if (out.write(reinterpret_cast<const char*>(plain.GetData()), count) != count)
                    return c_errWrite;
            }
            if (count < c_chunkSize)
                break;
        }

        // Buffered bytes that never reach the file are a failure too.
        if (QFileDevice* file = qobject_cast<QFileDevice*>(&out))
        {
            if (!file->flush())
                return c_errWrite;
        }
        return std::string();
    }

    std::string DecryptLogFile(const fs::path& in, const fs::path& out, std::uint32_t seed)
    {
        return LogDecryptor::Do(in, out, seed);
    }

    int LogDecr(const Utils::ArgStringList& args)
    {
        if (!Utils::EntryArgs("LogDecr", args, std::cout).CountIn(1, {"file"}))
        {
            Line("Please, pass encrypted log name as first arg!");
            return Utils::EntryArgs::c_badArguments;
        }
        const fs::path in = ArgToPath(args[0]);
        const fs::path out = DecryptedName(in);
        const std::string error = DecryptLogFile(in, out);
        if (!error.empty())
        {
            Line("Error: " + error);
            return c_decryptFailed;
        }
        Line("File saved as " + out.string());
        return 0;
    }

    int LogDecrPath(const Utils::ArgStringList& args)
    {
        if (!Utils::EntryArgs("LogDecrPath", args, std::cout).CountIn(1, {"folder"}))
        {
            Line("Please, pass path with encrypted logs as first arg!");
            return Utils::EntryArgs::c_badArguments;
        }
        const fs::path folder = ArgToPath(args[0]);

        // Listed first: the results written below must not show up in the walk itself.
        std::vector<fs::path> entries;
        boost::system::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            entries.push_back(it->path());
        if (ec)
        {
            Line("Error: Can't read folder " + folder.string() + ": " + ec.message());
            return c_decryptFailed;
        }

        const auto logs = std::count_if(entries.begin(), entries.end(), &IsLogToDecrypt);
        if (logs == 0)
        {
            Line("Error: No log file in " + folder.string() + " (a name ending in .log, not in " + c_decryptedTail + ")");
            return c_decryptFailed;
        }
        for (const fs::path& in : entries)
        {
            if (!IsLogToDecrypt(in))
                continue;
            const fs::path out = DecryptedName(in);
            const std::string error = DecryptLogFile(in, out);
            if (!error.empty())
            {
                Line("Error: " + error + " (file " + in.filename().string() + ")");
                return c_decryptFailed;
            }
            Line("File " + in.filename().string() + " saved as " + out.string());
        }
        return 0;
    }
}

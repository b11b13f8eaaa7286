/*
 * Walks a zip archive entry by entry and writes the chosen ones below a destination folder.
 * DoUnzip decodes each name, asks the filter and hands the entry to one Extraction, which keeps
 * the remaining byte budget and the copy buffer for the whole run. ProcessItem refuses a bad entry
 * before making anything for it, then makes a folder or copies a file. A file is charged to the
 * budget block by block and gets its final name at Commit; a failure leaves as an exception and
 * ends the walk.
 */
#include "Utils/Unzip.h"

#include <memory>
#include <vector>

#include <QTextCodec>

#include "Utils/UnzipTarget.h"
#include "Utils/ZipArchive.h"
#include "Utils/ZipEntryName.h"

namespace Utils
{
    namespace
    {
        const int c_bufferSize = 65536;

        class Extraction
        {
        public:
            Extraction(const QString& destDir, bool overwrite, std::uint64_t maxTotalSize)
                : m_target(destDir), m_destDir(destDir), m_overwrite(overwrite), m_left(maxTotalSize),
                  m_buffer(c_bufferSize, 0)
            {
            }

            void ProcessItem(ZipItemBase& item, const QString& name)
            {
                // DoUnzip has ended a non-empty m_destDir with a separator, so "out/" and
                // "a/b.txt" give "out/a/b.txt".
                const QString path = m_destDir + name;
                const bool dir = Unzip::IsDir(path);
                if (!Allowed(item, name))
                    ThrowRefused(dir, path);
                if (dir)
                {
                    if (!m_target.MakeFolder(name))
                        ESS_THROW(Unzip::CantCreatePath, path.toStdWString());
                    return;
                }
                if (!ExtractFile(name, item))
                    ESS_THROW(Unzip::CantSaveFile, path.toStdWString());
            }

        private:
            static bool Allowed(const ZipItemBase& item, const QString& name)
            {
                return item.NameComplete() && !item.IsLink() && ZipEntryNameStaysInside(name.toStdWString());
            }

            [[noreturn]] static void ThrowRefused(bool dir, const QString& path)
            {
                if (dir)
                    ESS_THROW(Unzip::CantCreatePath, path.toStdWString());
                ESS_THROW(Unzip::CantSaveFile, path.toStdWString());
            }

            void Spend(std::uint64_t bytes)
            {
                // Compared before subtracting, so the unsigned m_left cannot wrap: with 10 bytes
                // left, a block of 11 throws and leaves 10.
                if (bytes > m_left)
                    ESS_THROW(Unzip::SizeLimitExceeded, "SizeLimitExceeded");
                m_left -= bytes;
            }

            // The free space of the destination bounds the total too; read once, when the
            // first file is about to be written.
            void LimitToFreeSpace()
            {
                if (m_freeSpaceApplied)
                    return;
                m_freeSpaceApplied = true;
                std::uint64_t free = 0;
                if (m_target.FreeBytes(free) && free < m_left)
                    m_left = free;
            }

            bool ExtractFile(const QString& name, ZipItemBase& item)
            {
                // Refuses early, before the entry is unpacked; Commit(false) checks again at the
                // rename.
                if (!m_overwrite && m_target.Exists(name))
                    ESS_THROW(Unzip::FileExists, "FileExists");
                LimitToFreeSpace();
                // Tested before a file is created. Spend still counts the bytes FileRead delivers,
                // so the limit does not rest on Size() alone.
                if (item.Size() > m_left)
                    ESS_THROW(Unzip::SizeLimitExceeded, "SizeLimitExceeded");
                // Owned here, so an exception from FileRead or Spend destroys it uncommitted and
                // the temporary file is removed.
                std::unique_ptr<UnzipTarget::NewFile> file(m_target.CreateFile(name));
                if (!file)
                    return false;

                // The filter may already have read from this entry, so reading is begun anew.
                item.FileBeginRead();
                for (;;)
                {
                    int read = 0;
                    // A true result ends the loop before read is looked at; only blocks that come
                    // with false are written.
                    if (item.FileRead(m_buffer.data(), c_bufferSize, read))
                        break;
                    Spend(static_cast<std::uint64_t>(read));
                    if (!file->Write(m_buffer.data(), static_cast<std::size_t>(read)))
                        return false;
                }
                using CommitResult = UnzipTarget::NewFile::CommitResult;
                const CommitResult committed = file->Commit(m_overwrite);
                if (committed == CommitResult::Exists)
                    ESS_THROW(Unzip::FileExists, "FileExists");
                return committed == CommitResult::Done;
            }

            UnzipTarget m_target;
            const QString m_destDir;
            const bool m_overwrite;
            std::uint64_t m_left;
            bool m_freeSpaceApplied = false;
            std::vector<Platform::byte> m_buffer;
        };

        // The name bytes up to the first zero byte, decoded.
        QString DecodeName(QTextCodec& codec, const std::string& bytes)
        {
            const std::string::size_type zero = bytes.find('\0');
            const int size = static_cast<int>(zero == std::string::npos ? bytes.size() : zero);
            return codec.toUnicode(bytes.data(), size);
        }
    }

    void Unzip::DoUnzip(const QString& zipPath, QString destDir, bool overwrite, QString codecName,
                        IUnzipFileFilter* filter, std::uint64_t maxTotalSize)
    {
        // Without the separator, "out" and "a.txt" would join to "outa.txt". An empty destDir
        // stays empty, as "/" would name the root folder.
        if (!destDir.isEmpty() && !IsDir(destDir))
            destDir += QLatin1Char('/');
        QTextCodec* codec = QTextCodec::codecForName(codecName.toUtf8());
        if (codec == nullptr)
            ESS_THROW(BadCodecName, "BadCodecName");

        ZipArchive archive(zipPath.toStdWString());
        Extraction extraction(destDir, overwrite, maxTotalSize);
        while (!archive.Eof())
        {
            ZipItemBase& item = archive.Current();
            const QString name = DecodeName(*codec, item.Name());
            if (filter == nullptr || filter->ExtractItem(item, name))
                extraction.ProcessItem(item, name);
            archive.Next();
        }
    }

    bool Unzip::IsDir(const QString& name)
    {
        return name.endsWith(QLatin1Char('\\')) || name.endsWith(QLatin1Char('/'));
    }
}

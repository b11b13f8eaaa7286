#include "Utils/MapCryptoStorage.h"

#include <algorithm>

#include <QFile>
#include <QFileInfo>
#include <QTextCodec>

#include <boost/filesystem/operations.hpp>

#include "Platform/FileReplace.h"
#include "Utils/IStoragable.h"
#include "Utils/QtFileOpen.h"
#include "Utils/StringParser.h"

namespace Utils
{
    namespace
    {
        const char* const c_codecName = "Windows-1251";
        const char* const c_utf8CodecName = "UTF-8";
        const char c_utf8Bom[] = "\xEF\xBB\xBF";
        const std::string g_valSeparator = "###";
        const std::string c_nameKey = "Name";
        const std::string c_valueKey = "Val";

        std::string CryptoXor(const std::string& data, const std::string& key)
        {
            std::string res(data);
            for (std::size_t i = 0; i < res.size(); ++i)
                res[i] = static_cast<char>(res[i] ^ key[i % key.size()]);
            return res;
        }

        // The text between the first and the second "=" of 'piece' when the text before the first
        // is 'key'; "" otherwise.
        std::string FieldOf(const std::string& piece, const std::string& key)
        {
            ManagedList<std::string> parts;
            StringParser(piece, "=", parts, false);
            if (parts.Size() < 2 || *parts[0] != key)
                return std::string();
            return *parts[1];
        }

        // Whether a line comes back as the same bytes after it went into the file's code page.
        bool SurvivesCodePage(const std::string& line)
        {
            if (line.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
                return false;
            QTextCodec* codec = QTextCodec::codecForName(c_codecName);
            const QString text = QString::fromUtf8(line.data(), static_cast<int>(line.size()));
            if (text.toUtf8() != QByteArray::fromStdString(line) || !codec->canEncode(text))
                return false;
            return codec->toUnicode(codec->fromUnicode(text)) == text;
        }

        // The lines of a file's bytes, split at each line feed (the one that ends the file ends its
        // last line); each keeps its other bytes, carriage returns included.
        std::vector<std::string> SplitLines(const QByteArray& bytes)
        {
            std::vector<std::string> lines;
            int start = 0;
            while (start < bytes.size())
            {
                int end = bytes.indexOf('\n', start);
                if (end < 0)
                    end = bytes.size();
                lines.emplace_back(bytes.constData() + start, static_cast<std::size_t>(end - start));
                start = end + 1;
            }
            return lines;
        }

        // The file's code page, or UTF-8 for a file that starts with its byte-order mark.
        QTextCodec* CodecOf(bool utf8)
        {
            return QTextCodec::codecForName(utf8 ? c_utf8CodecName : c_codecName);
        }

        // The text of a line as the storage parses it: carriage returns dropped (as a text-mode
        // read drops them), the file's encoding decoded to UTF-8.
        std::string TextOfLine(const std::string& line, bool utf8)
        {
            std::string bytes(line);
            bytes.erase(std::remove(bytes.begin(), bytes.end(), '\r'), bytes.end());
            return CodecOf(utf8)->toUnicode(bytes.data(), static_cast<int>(bytes.size())).toStdString();
        }

        // The bytes of a formed line (UTF-8 text the code page holds, see SurvivesCodePage).
        std::string BytesOfLine(const std::string& text, bool utf8)
        {
            const QString line = QString::fromUtf8(text.data(), static_cast<int>(text.size()));
            return CodecOf(utf8)->fromUnicode(line).toStdString();
        }

        void ThrowIoError(const QString& path, const char* reason)
        {
            ESS_THROW(IStoragable::IoError, IStoragable::FileErrMsg(path, QString::fromLatin1(reason)));
        }

        void ThrowIoError(const boost::filesystem::path& path, const char* reason)
        {
            ThrowIoError(QString::fromStdString(path.string()), reason);
        }

        // Whether something stands at the path (also when asking failed for another reason than
        // its absence).
        bool SomethingAt(const boost::filesystem::path& path)
        {
            boost::system::error_code ec;
            return boost::filesystem::status(path, ec).type() != boost::filesystem::file_not_found;
        }
    }

    std::string MapCryptoStorage::DefaultKey()
    {
        // Made at run time so that the key is not one text in the binary. Bytes below 0x20 keep
        // ASCII text ASCII, and none of them turns a letter or a digit into "=".
        static const unsigned char c_parts[] = {0x1F, 0x03, 0x1A, 0x06, 0x1C, 0x01, 0x17, 0x1E, 0x02, 0x19, 0x1B};
        std::string key;
        for (unsigned char part : c_parts)
            key.push_back(static_cast<char>(part));
        return key;
    }

    MapCryptoStorage::MapCryptoStorage(const boost::filesystem::path& filePath, bool eraseBadFile,
                                       const std::string& key)
        : m_filePath(filePath), m_key(key)
    {
        ESS_ASSERT(!m_key.empty());
        if (!FileExist(m_filePath))
            return;
        // A file with an entry in it is never deleted whole.
        if (DoLoad(m_filePath) == LoadResult::BadFormat && eraseBadFile)
            RemoveFile();
    }

    bool MapCryptoStorage::FileExist(const boost::filesystem::path& path)
    {
        boost::system::error_code ec;
        return boost::filesystem::is_regular_file(path, ec);
    }

    bool MapCryptoStorage::Load(const boost::filesystem::path& path)
    {
        return DoLoad(path) == LoadResult::Ok;
    }

    bool MapCryptoStorage::IsOwnFile(const boost::filesystem::path& path) const
    {
        boost::system::error_code ec;
        if (boost::filesystem::equivalent(path, m_filePath, ec) && !ec)
            return true;
        return path.lexically_normal() == m_filePath.lexically_normal();
    }

    MapCryptoStorage::LoadResult MapCryptoStorage::DoLoad(const boost::filesystem::path& path)
    {
        const bool own = IsOwnFile(path);
        std::vector<std::string> lines;
        bool utf8 = false;
        if (!ReadLines(path, lines, utf8))
        {
            // What the storage's own file holds is not known now: a save must not replace it.
            if (own)
                m_ownFileUnread = SomethingAt(path);
            return LoadResult::Unreadable;
        }
        if (own)
        {
            ForgetOwnFile();
            m_ownFileUtf8 = utf8;
        }
        if (lines.empty())
            return LoadResult::BadFormat;
        for (std::size_t i = 0; i < lines.size(); ++i)
        {
            if (Record2Map(lines[i], utf8, own))
                continue;
            // The lines of its own file from this one on are not read: a save writes them back
            // as they are, so that the entries among them are not lost. Another file's are not
            // this storage's to write.
            if (own)
                m_unreadLines.assign(lines.begin() + static_cast<std::ptrdiff_t>(i), lines.end());
            return HoldsAnEntry(lines, utf8) ? LoadResult::BadWithEntries : LoadResult::BadFormat;
        }
        return LoadResult::Ok;
    }

    bool MapCryptoStorage::ReadLines(const boost::filesystem::path& path, std::vector<std::string>& lines, bool& utf8)
    {
        const QString name = QString::fromStdString(path.string());
        if (!QFileInfo(name).isFile())
            return false;
        QFile file(name);
        if (!OpenAboveStandardStreams(file, QIODevice::ReadOnly))
            return false;
        QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError)
            return false;
        // A byte-order mark names the file's encoding (a text editor's save): UTF-8 is read line by
        // line like the code page; UTF-16 and UTF-32 lines are no byte lines.
        const QTextCodec* marked = QTextCodec::codecForUtfText(bytes, nullptr);
        utf8 = marked != nullptr && marked->mibEnum() == QTextCodec::codecForName(c_utf8CodecName)->mibEnum();
        if (marked != nullptr && !utf8)
            return false;
        if (utf8)
            bytes.remove(0, static_cast<int>(sizeof c_utf8Bom - 1));
        lines = SplitLines(bytes);
        return true;
    }

    void MapCryptoStorage::ForgetOwnFile()
    {
        for (const std::string& name : m_namesFromFile)
        {
            m_ids.erase(name);
            m_linesAsRead.erase(name);
        }
        m_namesFromFile.clear();
        m_unreadLines.clear();
        m_ownFileUnread = false;
    }

    bool MapCryptoStorage::ParseRecord(const std::string& line, std::string& name, std::string& value)
    {
        ManagedList<std::string> pieces;
        StringParser(line, g_valSeparator, pieces, true);
        if (pieces.Size() != 2)
            return false;
        name = FieldOf(*pieces[0], c_nameKey);
        value = FieldOf(*pieces[1], c_valueKey);
        return !name.empty();
    }

    bool MapCryptoStorage::HoldsAnEntry(const std::vector<std::string>& lines, bool utf8)
    {
        std::string name;
        std::string value;
        for (const std::string& line : lines)
        {
            if (ParseRecord(TextOfLine(line, utf8), name, value))
                return true;
        }
        return false;
    }

    bool MapCryptoStorage::ReadsBack(const std::string& name, const std::string& value)
    {
        const std::string line = RecordFromMap(std::make_pair(name, value));
        std::string readName;
        std::string readValue;
        return SurvivesCodePage(line) && ParseRecord(line, readName, readValue) && readName == name &&
               readValue == value;
    }

    bool MapCryptoStorage::Record2Map(const std::string& line, bool utf8, bool ownFile)
    {
        std::string name;
        std::string value;
        if (!ParseRecord(TextOfLine(line, utf8), name, value))
            return false;
        // Another file's entry is saved as a line of the storage's own: one that would not read
        // back from it is not one this storage can hold.
        if (!ownFile && !ReadsBack(name, value))
            return false;
        std::string& stored = m_ids[name];
        if (!stored.empty())
            return false;
        stored = value;
        if (ownFile)
            m_namesFromFile.insert(name);
        // Until the entry changes, a save writes what its own file gave: every line that gave it
        // (an empty value given again gives two), byte for byte. Another file's lines are in that
        // file's encoding: a save forms the entry's line in its own.
        if (ownFile)
            m_linesAsRead[name].push_back(line);
        else
            m_linesAsRead.erase(name);
        return true;
    }

    std::string MapCryptoStorage::RecordFromMap(const std::pair<const std::string, std::string>& entry)
    {
        return c_nameKey + "=" + entry.first + g_valSeparator + c_valueKey + "=" + entry.second;
    }

    std::vector<std::string> MapCryptoStorage::LinesOf(const std::pair<const std::string, std::string>& entry) const
    {
        const auto asRead = m_linesAsRead.find(entry.first);
        if (asRead != m_linesAsRead.end())
            return asRead->second;
        return {BytesOfLine(RecordFromMap(entry), m_ownFileUtf8)};
    }

    void MapCryptoStorage::Erase()
    {
        if (!RemoveFile())
            ESS_HALT("boost::filesystem::remove(m_filePath)");
    }

    bool MapCryptoStorage::RemoveFile()
    {
        boost::system::error_code ec;
        const bool removed = boost::filesystem::remove(m_filePath, ec);
        if (ec)
            ThrowIoError(m_filePath, "can`t delete");
        m_ids.clear();
        m_linesAsRead.clear();
        m_namesFromFile.clear();
        m_unreadLines.clear();
        m_ownFileUnread = false;
        m_ownFileUtf8 = false;
        return removed;
    }

    std::string MapCryptoStorage::GetField(const std::string& name) const
    {
        if (IsEmpty() || !FieldExist(name))
            return std::string();
        return CryptoXor(m_ids.at(name), m_key);
    }

    bool MapCryptoStorage::FieldExist(const std::string& name) const
    {
        ESS_ASSERT(!IsEmpty());
        return m_ids.count(name) != 0;
    }

    void MapCryptoStorage::SetField(const std::string& name, const std::string& value)
    {
        ESS_ASSERT(name.find(g_valSeparator) == std::string::npos);
        const std::string scrambled = CryptoXor(value, m_key);
        if (!ReadsBack(name, scrambled))
            ESS_THROW(UnstorableField, "Field '" + name + "' can't be stored in the file");
        m_ids[name] = scrambled;
        m_linesAsRead.erase(name);
    }

    void MapCryptoStorage::Save()
    {
        ESS_ASSERT(!m_ids.empty());
        if (m_ownFileUnread)
            ThrowIoError(m_filePath, "can`t read");
        QByteArray bytes(m_ownFileUtf8 ? c_utf8Bom : "");
        const auto append = [&bytes](const std::string& line) {
            bytes.append(line.data(), static_cast<int>(line.size()));
            bytes.append('\n');
        };
        for (const auto& entry : m_ids)
        {
            for (const std::string& line : LinesOf(entry))
                append(line);
        }
        for (const std::string& line : m_unreadLines)
            append(line);

        WriteWhole(QString::fromStdString(m_filePath.string()), bytes);
        RecordSaved();
    }

    void MapCryptoStorage::WriteWhole(const QString& path, const QByteArray& bytes)
    {
        // The one replace rule (Platform/FileReplace.h): a file the writer may not write is not
        // replaced, and a failed write or sync leaves the old file as it was.
        Platform::FileReplace file(QFile::encodeName(path).toStdString());
        if (!file.Open())
            ThrowIoError(path, "can`t open");
        if (!file.Write(bytes.constData(), static_cast<std::size_t>(bytes.size())) || !file.Commit())
            ThrowIoError(path, "can`t write");
    }

    void MapCryptoStorage::RecordSaved()
    {
        // The file now holds every entry, then the lines still unread: a later load of it reads
        // the entries as its own and replaces them, instead of finding their names taken.
        m_namesFromFile.clear();
        for (const auto& entry : m_ids)
            m_namesFromFile.insert(entry.first);
    }
}

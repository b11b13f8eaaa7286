#pragma once
// A small map from names to values kept in a text file, each value scrambled by a byte-wise XOR
// with a key so that it is not readable at a glance. The file ("Windows-1251" text) holds one
// line per entry, sorted by name: "Name=" name "###" "Val=" scrambled value.
//
// The storage loads the file when it is created, answers and changes fields in memory, and
// rewrites the whole file on Save() by the one replace rule of Platform/FileReplace.h (a file the
// writer may not write is refused, "can`t open"; a temporary file, synced, renamed over the old
// one, so a failed save leaves the old file whole, whatever failed: every write to its last byte
// and the sync are checked before the rename). The file is read as bytes and split at line feeds; a line is parsed with its carriage
// returns dropped and the code page decoded (UTF-8 in a file that starts with UTF-8's byte-order
// mark, which a save keeps; a file marked as UTF-16 or UTF-32 is one the storage cannot read). A
// save writes every line of its own file it did not change byte for byte as it was read, carriage
// returns included (an entry Load took from another file gets its formed line, in the own file's
// encoding): an entry keeps the line(s) that gave it ("Name=a=b###Val=c" gives the name "a",
// "Name=a###Xal=c" an empty value; both lines stay whole) until SetField changes it, and only then
// gets its own formed line. A load stops at the first line that does not parse: that
// line and the ones after it are not read, and every save writes them back unchanged after the
// entries, so that no entry of the file is lost by a save (a later load stops at the same line
// again). Load failures are results; broken call contracts are fatal; a name or value given to
// SetField whose line would not read back the same (a line break, "=", a character the code page
// lacks, ...) is refused with UnstorableField. A save never replaces a file the storage could not
// read: after a load of its own file that could not read it (it exists but would not open, or is
// marked as UTF-16 or UTF-32), Save raises IoError and leaves the file as it is, until a later
// load reads it or Erase deletes it. One thread at a time.

#include <map>
#include <set>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "ESS/ErrorsSubsystem.h"

class QByteArray;
class QString;

namespace Utils
{
    class MapCryptoStorage
    {
    public:
        ESS_TYPEDEF(UnstorableField);

        // The scrambling key of files written and read by the system (11 characters).
        static std::string DefaultKey();

        // Loads the file when the path names a regular file. A file that does not parse as a
        // storage is deleted (and the storage starts empty) when 'eraseBadFile' is set, unless
        // one of its lines holds an entry: then the entries before the first bad line stay, as
        // without the flag. A file that cannot be read is kept. A file written with another key
        // needs that key. A bad file that cannot be deleted raises IStoragable::IoError.
        MapCryptoStorage(const boost::filesystem::path& filePath, bool eraseBadFile,
                         const std::string& key = DefaultKey());

        static bool FileExist(const boost::filesystem::path& path);

        // Adds the entries of the file to the map; false when the file cannot be read, is empty
        // or holds a line that does not parse (for another file than the storage's own, also an
        // entry whose formed line would not read back the same, as SetField refuses; the entries of the lines before it stay; for the
        // storage's own file, that line and the ones after it are kept for Save). A load of the
        // storage's own file that reads it first drops what the last such load read and kept (the
        // entries of its names, the lines kept), so a second load replaces the first; what the
        // last Save wrote counts as read by such a load, so a load after a save reads every entry
        // of the file once.
        bool Load(const boost::filesystem::path& path);
        // Deletes the file, which must exist, and empties the map (and the lines kept for Save);
        // a file the file system does not let go raises IStoragable::IoError.
        void Erase();

        bool IsEmpty() const { return m_ids.empty(); }
        // "" when the storage is empty or the name is absent.
        std::string GetField(const std::string& name) const;
        bool FieldExist(const std::string& name) const;  // the storage must not be empty
        // The name must not contain "###".
        void SetField(const std::string& name, const std::string& value);
        // Writes the entries sorted by name (the lines as read for those SetField did not change
        // since), then the lines no load has read, each ending in a line feed. The storage must not
        // be empty. File faults raise IStoragable::IoError, as does a save after the storage
        // could not read its own file ("can`t read"; the file is left as it is).
        void Save();

    private:
        // BadWithEntries: a line does not parse, but some line of the file holds an entry.
        enum class LoadResult { Ok, Unreadable, BadFormat, BadWithEntries };
        LoadResult DoLoad(const boost::filesystem::path& path);
        bool IsOwnFile(const boost::filesystem::path& path) const;
        // Drops what the last load of the storage's own file read and kept.
        void ForgetOwnFile();
        // After a save: every entry is one the storage's own file holds, as if a load had read it.
        void RecordSaved();
        // Deletes the file and empties the storage; false when there was no file. File system
        // faults raise IStoragable::IoError and change nothing.
        bool RemoveFile();
        // Replaces the file by the bytes (Platform/FileReplace.h); a failure raises
        // IStoragable::IoError ("can`t open": refused or not made; "can`t write") and leaves the
        // old file whole.
        static void WriteWhole(const QString& path, const QByteArray& bytes);

        // Name and scrambled value of one line; false when it does not parse.
        static bool ParseRecord(const std::string& line, std::string& name, std::string& value);
        // The file's lines as bytes (after UTF-8's byte-order mark: 'utf8'); false when it is no
        // regular file, cannot be read or is marked as UTF-16 or UTF-32.
        static bool ReadLines(const boost::filesystem::path& path, std::vector<std::string>& lines, bool& utf8);
        // Whether a line of the file parses into an entry.
        static bool HoldsAnEntry(const std::vector<std::string>& lines, bool utf8);
        // Whether the entry's line reads back as this very entry (what Save writes must load).
        static bool ReadsBack(const std::string& name, const std::string& value);
        // Parses one line (bytes as read) into the map; false when it does not parse or repeats a
        // name that has a value. The entry keeps the line for Save.
        bool Record2Map(const std::string& line, bool utf8, bool ownFile);
        static std::string RecordFromMap(const std::pair<const std::string, std::string>& entry);
        // The lines (bytes) Save writes for an entry: those it was read from while it is unchanged,
        // else its formed line in the code page.
        std::vector<std::string> LinesOf(const std::pair<const std::string, std::string>& entry) const;

        boost::filesystem::path m_filePath;
        std::map<std::string, std::string> m_ids;  // name -> scrambled value
        std::map<std::string, std::vector<std::string>> m_linesAsRead;  // name -> the lines it was read from, while unchanged
        std::set<std::string> m_namesFromFile;  // the names the last load of the own file read, or the last save wrote
        std::vector<std::string> m_unreadLines;  // from the line a load of the own file stopped at to its end (bytes)
        bool m_ownFileUnread = false;  // the last load of the own file could not read it, and it exists
        bool m_ownFileUtf8 = false;  // the last load of the own file read UTF-8 after its byte-order mark
        std::string m_key;
    };
}

#pragma once
// A small map from names to values kept in a text file, each value scrambled by a byte-wise XOR
// with a key so that it is not readable at a glance. The file ("Windows-1251" text) holds one
// line per entry, sorted by name: "Name=" name "###" "Val=" scrambled value.
//
// The storage loads the file when it is created, answers and changes fields in memory, and
// rewrites the whole file on Save() (a temporary file renamed over the old one, so a failed save
// leaves the old file whole). A load stops at the first line that does not parse: that line and
// the ones after it are not read, and every save writes them back unchanged after the entries, so
// that no entry of the file is lost by a save (a later load stops at the same line again). Load
// failures are results; broken call contracts are fatal; a name or value given to SetField whose
// line would not read back the same (a line break, "=", a character the code page lacks, ...) is
// refused with UnstorableField. An entry loaded from a line that its own formed line would not
// reproduce ("Name=#=z###Val=c" has the name "#") is kept, and Save writes that line as it was
// read. One thread at a time.

#include <map>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "ESS/ErrorsSubsystem.h"

namespace Utils
{
    class StringList;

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
        // needs that key.
        MapCryptoStorage(const boost::filesystem::path& filePath, bool eraseBadFile,
                         const std::string& key = DefaultKey());

        static bool FileExist(const boost::filesystem::path& path);

        // Adds the entries of the file to the map; false when the file cannot be read, is empty
        // or holds a line that does not parse (the entries of the lines before it stay; that line
        // and the ones after it are kept for Save).
        bool Load(const boost::filesystem::path& path);
        // Deletes the file, which must exist, and empties the map (and the lines kept for Save).
        void Erase();

        bool IsEmpty() const { return m_ids.empty(); }
        // "" when the storage is empty or the name is absent.
        std::string GetField(const std::string& name) const;
        bool FieldExist(const std::string& name) const;  // the storage must not be empty
        // The name must not contain "###".
        void SetField(const std::string& name, const std::string& value);
        // Writes the entries sorted by name, then the lines no load has read. The storage must not
        // be empty. File faults raise IStoragable::IoError.
        void Save();

    private:
        // BadWithEntries: a line does not parse, but some line of the file holds an entry.
        enum class LoadResult { Ok, Unreadable, BadFormat, BadWithEntries };
        LoadResult DoLoad(const boost::filesystem::path& path);

        // Name and scrambled value of one line; false when it does not parse.
        static bool ParseRecord(const std::string& line, std::string& name, std::string& value);
        // Whether a line of the file parses into an entry.
        static bool HoldsAnEntry(const StringList& lines);
        // Whether the entry's line reads back as this very entry (what Save writes must load).
        static bool ReadsBack(const std::string& name, const std::string& value);
        // Parses one line into the map; false when it does not parse or repeats a name that has
        // a value. An entry that would not read back the same once saved keeps its line.
        bool Record2Map(const std::string& line);
        static std::string RecordFromMap(const std::pair<const std::string, std::string>& entry);
        // The line Save writes for an entry: the line as read for the entries that keep it.
        std::string LineOf(const std::pair<const std::string, std::string>& entry) const;

        boost::filesystem::path m_filePath;
        std::map<std::string, std::string> m_ids;  // name -> scrambled value
        std::map<std::string, std::string> m_linesAsRead;  // name -> its line, for entries that keep it
        std::vector<std::string> m_unreadLines;  // from the line a load stopped at to the end of its file
        std::string m_key;
    };
}

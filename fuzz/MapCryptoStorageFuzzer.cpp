// Scrambled key-value files of arbitrary bytes. The file's entries load as the loader rule reads
// them (checked on printable ASCII text, where the code page changes nothing), a file that holds
// an entry survives the erase flag, a field the storage accepts must read back, and a save that
// adds a new name writes every line of the file as it was read.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "Utils/IStoragable.h"
#include "Utils/MapCryptoStorage.h"
#include "Utils/StringParser.h"
#include "FuzzSupport.h"

namespace
{
    bool PrintableLines(const uint8_t* data, size_t size)
    {
        for (size_t i = 0; i < size; ++i)
        {
            if (data[i] != '\n' && (data[i] < 0x20 || data[i] > 0x7E))
                return false;
        }
        return true;
    }

    std::string FieldOf(const std::string& piece, const std::string& key)
    {
        Utils::ManagedList<std::string> parts;
        Utils::StringParser(piece, "=", parts, false);
        return parts.Size() >= 2 && *parts[0] == key ? *parts[1] : std::string();
    }

    // The loader rule: "Name=" name "###" "Val=" value per line, in order, up to the first line
    // that does not parse or gives a name a second value. 'anyEntry': some line parses.
    std::map<std::string, std::string> Reference(const std::string& text, bool& anyEntry)
    {
        std::vector<std::string> lines;
        Utils::ManagedList<std::string> split;
        Utils::StringParser(text, "\n", split, false);
        for (size_t i = 0; i < split.Size(); ++i)
            lines.push_back(*split[i]);
        if (!lines.empty() && lines.back().empty())
            lines.pop_back();  // the last line feed ends the last line

        std::map<std::string, std::string> entries;
        bool stopped = false;
        anyEntry = false;
        for (const std::string& line : lines)
        {
            Utils::ManagedList<std::string> pieces;
            Utils::StringParser(line, "###", pieces, true);
            const std::string name = pieces.Size() == 2 ? FieldOf(*pieces[0], "Name") : std::string();
            if (name.empty())
            {
                stopped = true;
                continue;
            }
            anyEntry = true;
            if (stopped)
                continue;
            std::string& value = entries[name];
            if (!value.empty())
            {
                stopped = true;
                continue;
            }
            value = FieldOf(*pieces[1], "Val");
        }
        return entries;
    }

    std::string Xor(const std::string& data)
    {
        const std::string key = Utils::MapCryptoStorage::DefaultKey();
        std::string res(data);
        for (size_t i = 0; i < res.size(); ++i)
            res[i] = static_cast<char>(res[i] ^ key[i % key.size()]);
        return res;
    }

    void CheckLoad(const std::string& path, const uint8_t* data, size_t size)
    {
        if (!PrintableLines(data, size))
            return;
        bool anyEntry = false;
        const auto expected = Reference(std::string(reinterpret_cast<const char*>(data), size), anyEntry);
        {
            const Utils::MapCryptoStorage storage(path, false);
            for (const auto& e : expected)
            {
                if (storage.GetField(e.first) != Xor(e.second))
                    std::abort();
            }
        }
        const Utils::MapCryptoStorage erased(path, true);
        if (anyEntry && !boost::filesystem::exists(path))
            std::abort();
        FuzzSupport::WriteScratch("storage.txt", data, size);
    }

    // The file's lines as bytes (split at line feeds; the last one ends the last line), sorted.
    std::vector<std::string> SortedLines(const std::string& bytes)
    {
        std::vector<std::string> lines;
        std::size_t start = 0;
        while (start < bytes.size())
        {
            const std::size_t end = std::min(bytes.find('\n', start), bytes.size());
            lines.push_back(bytes.substr(start, end - start));
            start = end + 1;
        }
        std::sort(lines.begin(), lines.end());
        return lines;
    }

    const std::string c_utf8Bom = "\xEF\xBB\xBF";

    bool StartsWith(const std::string& text, const std::string& start)
    {
        return text.compare(0, start.size(), start) == 0;
    }

    bool MarkedAsUtf16Or32(const std::string& content)
    {
        return StartsWith(content, "\xFF\xFE") || StartsWith(content, "\xFE\xFF") ||
               StartsWith(content, std::string("\0\0\xFE\xFF", 4));
    }

    std::string ReadAll(const std::string& path)
    {
        std::string bytes;
        if (FILE* f = std::fopen(path.c_str(), "rb"))
        {
            char buf[4096];
            for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
                bytes.append(buf, n);
            std::fclose(f);
        }
        return bytes;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSupport::Init();
    const std::string path = FuzzSupport::WriteScratch("storage.txt", data, size);
    CheckLoad(path, data, size);
    const bool erase = size > 0 && (data[0] & 1) != 0;

    Utils::MapCryptoStorage storage(path, erase);
    const std::string value(reinterpret_cast<const char*>(data), std::min<size_t>(size, 40));
    const std::string name = "n" + std::string(reinterpret_cast<const char*>(data) + size / 2, std::min<size_t>(size / 2, 8));
    if (name.find("###") != std::string::npos)
        return 0;  // a broken call contract, not input the storage must survive
    // A name the file does not hold: the save changes no line of it (unless the bad file was erased).
    const bool keptLines = boost::filesystem::exists(path) && (storage.IsEmpty() || !storage.FieldExist(name));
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

    const std::string content(reinterpret_cast<const char*>(data), size);
    if (MarkedAsUtf16Or32(content))
    {
        // Such a file is not read, and a save does not replace it.
        try
        {
            storage.Save();
        }
        catch (const Utils::IStoragable::IoError&)
        {
            if (ReadAll(path) != content)
                std::abort();
            return 0;
        }
        std::abort();
    }
    storage.Save();
    if (keptLines)
    {
        // The file's lines, each as it was read, and the new entry's line (UTF-8's byte-order
        // mark stays first).
        const std::string saved = ReadAll(path);
        if (StartsWith(content, c_utf8Bom) != StartsWith(saved, c_utf8Bom))
            std::abort();
        const std::size_t mark = StartsWith(content, c_utf8Bom) ? c_utf8Bom.size() : 0;
        const std::vector<std::string> before = SortedLines(content.substr(mark));
        const std::vector<std::string> after = SortedLines(saved.substr(mark));
        if (after.size() != before.size() + 1 || !std::includes(after.begin(), after.end(), before.begin(), before.end()))
            std::abort();
    }
    Utils::MapCryptoStorage again(path, false);
    if (again.GetField(name) != value)
        std::abort();
    boost::filesystem::remove(path);
    return 0;
}

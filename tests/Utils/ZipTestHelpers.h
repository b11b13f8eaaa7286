#pragma once
// Archives for the zip tests, written with minizip directly so that they can hold what our own
// writer never makes: hostile names, links, lying sizes and check sums.

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <boost/optional.hpp>
#include <gtest/gtest.h>
#include <zip.h>
#include <zlib.h>

namespace ZipTest
{
    struct Entry
    {
        std::string name;
        std::string data;
        bool link = false;                          // Unix attributes of a symbolic link
        bool deflate = true;
        boost::optional<std::uint32_t> crc;          // stored CRC-32 instead of the real one
        boost::optional<std::uint64_t> size;         // stored uncompressed size instead of the real one
    };

    inline Entry File(const std::string& name, const std::string& data)
    {
        Entry e;
        e.name = name;
        e.data = data;
        return e;
    }

    inline std::string RawDeflate(const std::string& data)
    {
        z_stream zs{};
        deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
        std::string out(deflateBound(&zs, data.size()), '\0');
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
        zs.avail_in = static_cast<uInt>(data.size());
        zs.next_out = reinterpret_cast<Bytef*>(&out[0]);
        zs.avail_out = static_cast<uInt>(out.size());
        deflate(&zs, Z_FINISH);
        out.resize(zs.total_out);
        deflateEnd(&zs);
        return out;
    }

    // Writes the entries in order; the data goes in raw (already deflated or stored) so that the
    // stored CRC-32 and size can be anything.
    inline void WriteZip(const boost::filesystem::path& path, const std::vector<Entry>& entries)
    {
        zipFile zf = zipOpen64(path.string().c_str(), APPEND_STATUS_CREATE);
        ASSERT_NE(zf, nullptr);
        for (const Entry& e : entries)
        {
            zip_fileinfo info{};
            const uLong versionMadeBy = e.link ? (3u << 8) | 20u : 20u;
            if (e.link)
                info.external_fa = 0120777ul << 16;
            const int method = e.deflate ? Z_DEFLATED : 0;
            ASSERT_EQ(zipOpenNewFileInZip4_64(zf, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, method,
                                              Z_DEFAULT_COMPRESSION, 1, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr,
                                              0, versionMadeBy, 0, 0),
                      ZIP_OK);
            const std::string packed = e.deflate ? RawDeflate(e.data) : e.data;
            if (!packed.empty())
            {
                ASSERT_EQ(zipWriteInFileInZip(zf, packed.data(), static_cast<unsigned>(packed.size())), ZIP_OK);
            }
            const uLong realCrc = crc32(0, reinterpret_cast<const Bytef*>(e.data.data()),
                                        static_cast<uInt>(e.data.size()));
            ASSERT_EQ(zipCloseFileInZipRaw64(zf, e.size ? *e.size : e.data.size(), e.crc ? *e.crc : realCrc), ZIP_OK);
        }
        ASSERT_EQ(zipClose(zf, nullptr), ZIP_OK);
    }

    inline std::string ReadFile(const boost::filesystem::path& p)
    {
        std::ifstream in(p.string(), std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

    inline void WriteFile(const boost::filesystem::path& p, const std::string& bytes)
    {
        std::ofstream(p.string(), std::ios::binary) << bytes;
    }

    // Every path below 'dir' (links not followed), relative and sorted.
    inline std::vector<std::string> Tree(const boost::filesystem::path& dir)
    {
        std::vector<std::string> res;
        boost::system::error_code ec;
        for (boost::filesystem::recursive_directory_iterator it(dir, ec), end; it != end; it.increment(ec))
            res.push_back(boost::filesystem::relative(it->path(), dir).generic_string());
        std::sort(res.begin(), res.end());
        return res;
    }

    // Bytes that do not compress much.
    inline std::string Noise(std::size_t size, std::uint32_t seed = 1)
    {
        std::string s(size, '\0');
        for (char& c : s)
        {
            seed = seed * 1103515245u + 12345u;
            c = static_cast<char>(seed >> 24);
        }
        return s;
    }
}

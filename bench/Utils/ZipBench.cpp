// Extraction of a 100 MB zip archive (made at start in a temporary folder) through
// Utils::Unzip::DoUnzip, beside minizip used directly: the same entries read in 64 KiB pieces and
// written with stdio into the same folder layout. Both start from an empty destination.

#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/filesystem.hpp>
#include <unzip.h>
#include <zip.h>

#include <QString>

#include "Utils/Unzip.h"

namespace fs = boost::filesystem;

namespace
{
    const int c_files = 50;
    const std::size_t c_fileSize = 2 * 1024 * 1024;  // 50 x 2 MiB = 100 MiB

    // Text-like bytes that deflate to about a third.
    std::string Content(std::uint32_t seed, std::size_t size)
    {
        static const char* const words[] = {"alpha ", "bravo ", "charlie ", "delta ", "echo ", "foxtrot ",
                                            "golf ", "hotel ", "india ", "juliet ", "kilo ", "lima\n"};
        std::string s;
        // The loop can pass size by at most 12 bytes (from size - 1, an 8-character word and 5
        // digits), so the spare 16 avoid a reallocation.
        s.reserve(size + 16);
        while (s.size() < size)
        {
            // Unsigned arithmetic wraps, so a seed gives the same text on each run. The word comes
            // from the upper bits because the low ones repeat quickly: the lowest three go through
            // a cycle of eight, which puts a number after one word in eight. Seed 1 becomes
            // 1103527590; its upper half, 16838 % 12 = 2, picks "charlie ", and its low bits, 6,
            // add no number.
            seed = seed * 1103515245u + 12345u;
            s += words[(seed >> 16) % 12];
            if ((seed & 0x7) == 0)
                s += std::to_string(seed % 100000);
        }
        // Cuts the overshoot, so that an entry holds exactly the byte count SetBytes reports.
        s.resize(size);
        return s;
    }

    struct Archive
    {
        fs::path dir;
        fs::path zip;

        Archive()
        {
            dir = fs::temp_directory_path() / fs::unique_path("bv-zip-bench-%%%%%%");
            fs::create_directories(dir);
            zip = dir / "data.zip";
            zipFile zf = zipOpen64(zip.string().c_str(), APPEND_STATUS_CREATE);
            for (int i = 0; i < c_files; ++i)
            {
                // Spreads the files over d0 to d4, ten in each, so extraction has folders to
                // create; i = 7 gives d2/file7.txt.
                const std::string name = "d" + std::to_string(i % 5) + "/file" + std::to_string(i) + ".txt";
                const std::string data = Content(static_cast<std::uint32_t>(i + 1), c_fileSize);
                const zip_fileinfo info{};
                zipOpenNewFileInZip64(zf, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                      Z_DEFAULT_COMPRESSION, 0);
                zipWriteInFileInZip(zf, data.data(), static_cast<unsigned>(data.size()));
                zipCloseFileInZip(zf);
            }
            // Writes the central directory, which the extraction walks to find the entries;
            // without it the archive cannot be read.
            zipClose(zf, nullptr);
        }

        ~Archive() { fs::remove_all(dir); }

        fs::path Out() const { return dir / "out"; }
    };

    // The archive is built on the first call and shared by both benchmarks until the program
    // exits. They call this before their loops, so building it is not timed.
    const Archive& TheArchive()
    {
        static const Archive archive;
        return archive;
    }

    void ExtractWithMinizip(const fs::path& zip, const fs::path& out)
    {
        unzFile uf = unzOpen64(zip.string().c_str());
        std::vector<char> buffer(65536);
        for (int st = unzGoToFirstFile(uf); st == UNZ_OK; st = unzGoToNextFile(uf))
        {
            unz_file_info64 info;
            char name[1024];
            unzGetCurrentFileInfo64(uf, &info, name, sizeof(name), nullptr, 0, nullptr, 0);
            const fs::path target = out / name;
            fs::create_directories(target.parent_path());
            FILE* f = std::fopen(target.string().c_str(), "wb");
            unzOpenCurrentFile(uf);
            int n;
            while ((n = unzReadCurrentFile(uf, buffer.data(), static_cast<unsigned>(buffer.size()))) > 0)
                std::fwrite(buffer.data(), 1, static_cast<std::size_t>(n), f);
            // Closing an entry that was read to its end checks its CRC, so corrupt data stops the
            // program instead of yielding a figure.
            if (unzCloseCurrentFile(uf) != UNZ_OK)
                std::abort();
            std::fclose(f);
        }
        unzClose(uf);
    }

    void SetBytes(benchmark::State& state)
    {
        // Counts uncompressed bytes. The cast to 64 bits comes first because 21 iterations of
        // 104,857,600 bytes already exceed a 32-bit int.
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * c_files *
                                static_cast<std::int64_t>(c_fileSize));
    }

    void BM_UnzipDoUnzip(benchmark::State& state)
    {
        const Archive& a = TheArchive();
        for (auto _ : state)
        {
            // Deleting the old output stays outside the measured time; it may come from the
            // previous iteration or from the other benchmark.
            state.PauseTiming();
            fs::remove_all(a.Out());
            state.ResumeTiming();
            Utils::Unzip::DoUnzip(QString::fromStdString(a.zip.string()), QString::fromStdString(a.Out().string()),
                                  false, "UTF-8", nullptr);
        }
        SetBytes(state);
    }
    BENCHMARK(BM_UnzipDoUnzip)->Unit(benchmark::kMillisecond)->UseRealTime();

    void BM_UnzipMinizipDirect(benchmark::State& state)
    {
        const Archive& a = TheArchive();
        for (auto _ : state)
        {
            state.PauseTiming();
            fs::remove_all(a.Out());
            state.ResumeTiming();
            ExtractWithMinizip(a.zip, a.Out());
        }
        SetBytes(state);
    }
    BENCHMARK(BM_UnzipMinizipDirect)->Unit(benchmark::kMillisecond)->UseRealTime();
}

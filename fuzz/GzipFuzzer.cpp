// gzip decompression and the zlib inflating pipe on arbitrary bytes; compression round trips.
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "Utils/Gzip.h"
#include "Utils/ZlibPipe.h"
#include "FuzzSupport.h"

namespace
{
    class Count : public Utils::IBiWriterStream
    {
    public:
        // Aborts when the pipe passes on an empty or negative-sized block, so each write must
        // carry at least one byte.
        void Write(const void*, int size) override
        {
            if (size <= 0)
                std::abort();
            total += static_cast<size_t>(size);
        }
        size_t total = 0;
    };

    void Inflate(const std::string& data, int chunk, size_t piece)
    {
        Count sink;
        Utils::ZlibInflate pipe(sink, chunk);
        size_t pos = 0;
        while (pos < data.size())
        {
            const int n = static_cast<int>(std::min(piece, data.size() - pos));
            bool finished = false;
            const int used = pipe.Add(data.data() + pos, n, finished);
            // Before the stream ends the pipe must take the whole piece; only the piece that
            // finishes it may be used in part, as bytes can follow the stream.
            if (used < 0 || used > n || (!finished && used != n))
                std::abort();
            pos += static_cast<size_t>(used);
            if (finished)
                return;
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSupport::Init();
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    try
    {
        bool truncated = false;
        const std::string out = Utils::decompress_gzip(bytes, 1 << 20, &truncated);
        if (out.size() > (1u << 20))
            std::abort();
    }
    catch (const std::runtime_error&)
    {
    }

    if (size > 0)
    {
        try
        {
            // The first byte only picks the sizes and is cut from the data: 200 gives chunk 1 + 8
            // = 9 and piece 1 + 4 = 5.
            Inflate(bytes.substr(1), 1 + data[0] % 64, 1 + data[0] % 7);
        }
        catch (const Utils::ZlibException&)
        {
        }
    }

    // Maps the first byte to zlib's levels -1 to 9: 0 gives -1, 10 gives 9.
    const int level = size > 0 ? static_cast<int>(data[0] % 11) - 1 : -1;
    // Starts true, so the call must clear it: output that exactly fills the limit is not
    // truncated.
    bool truncated = true;
    if (Utils::decompress_gzip(Utils::compress_gzip(bytes, level), size, &truncated) != bytes || truncated)
        std::abort();
    return 0;
}

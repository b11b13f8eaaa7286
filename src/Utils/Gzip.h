#pragma once
// Whole-string gzip compression and decompression in one call (zlib's gzip wrapper, RFC 1952).
// Stateless and reentrant: each call owns its zlib stream. Failures raise std::runtime_error with
// zlib's result code and message.

#include <cstddef>
#include <string>

namespace Utils
{
    // level: zlib's 0 to 9, or -1 for its default. Another level raises
    // "deflateInit2 failed while compressing.".
    std::string compress_gzip(const std::string& data, int level);

    // Decompresses gzip data; zlib-wrapped or raw deflate data is refused ("Exception during zlib
    // decompression: (-3) ..."). Bytes after the end of the gzip stream are ignored.
    // Input that ends before the gzip stream does gives the bytes decompressed so far without an
    // error (empty input gives ""); 'truncated', when given, tells whether that happened.
    // More than 'maxSize' bytes of output raise
    // "Exception during zlib decompression: output over the limit of <maxSize> bytes".
    std::string decompress_gzip(const std::string& data, std::size_t maxSize, bool* truncated = nullptr);
}

#pragma once
// The key stream of the scrambled log file: byte n of the stream is the top byte of the n-th output
// of a Mersenne Twister (mt19937, seeded once from a single 32-bit value), which is what a uniform
// byte distribution over it draws. Scrambling and unscrambling are the same XOR, so one object per
// file serves both the writer and the decryptor. One owner, one thread at a time.

#include <cstddef>
#include <cstdint>

#include <boost/random/mersenne_twister.hpp>

#include "Utils/ByteArray.h"

namespace BvLogV2
{
    // The seed files are written with unless the set-up gives another one; files written with it
    // stay readable by the decryptor.
    const std::uint32_t c_logEncDefaultSeed = 0x5EED2010u;

    // The file starts with the signature and the version (big-endian), then the scrambled body.
    const char c_logEncSignature[] = "LOGZ";
    const std::int32_t c_logEncVersion = 0x2010AB01;
    const std::int64_t c_logEncHeaderSize = 8;

    class StreamTransform
    {
    public:
        explicit StreamTransform(std::uint32_t seed = c_logEncDefaultSeed);

        // A new array of 'count' bytes: byte i = p[i] XOR the next key byte. A null 'p' is fatal
        // ("p != 0"), so is a count of 0 ("count > 0").
        Utils::ByteArray BlockProcess(const void* p, std::size_t count);
        // The same XOR in place.
        void Apply(std::uint8_t* p, std::size_t count);

    private:
        boost::random::mt19937 m_generator;
    };
}

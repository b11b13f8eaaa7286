#pragma once
// A small linear congruential generator (seed = seed * 134775813 + 1 modulo 2^32). Not locked:
// a generator shared by threads is guarded by its owner. Same seed, same sequence.

#include <cstdint>
#include <string>

namespace Utils
{
    class Random
    {
    public:
        Random() = default;  // seed 1
        explicit Random(std::uint32_t seed) : m_seed(seed) {}

        // 0 .. n - 1 (0 when n is 0); always advances the seed.
        unsigned int Next(unsigned int n);

        // 'size' characters of 'alphabet' (an empty alphabet means digits and ASCII letters); only
        // the first 256 characters of a longer alphabet can occur. A size below 1 gives "".
        std::string RandomString(int size, const std::string& alphabet);

    private:
        std::uint32_t Advance();

        std::uint32_t m_seed = 1;
    };
}

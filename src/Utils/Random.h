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

        // Sets the state; returns the generator, so a fresh one can be seeded in one expression.
        Random& SetSeed(std::uint32_t seed)
        {
            m_seed = seed;
            return *this;
        }

        // 0 .. n - 1 (0 when n is 0); always advances the seed.
        unsigned int Next(unsigned int n);
        // Advances the seed and returns its top 8 bits.
        std::uint8_t NextByte() { return static_cast<std::uint8_t>(Advance() >> 24); }

        // 'size' characters of 'alphabet' (an empty alphabet means digits and ASCII letters); only
        // the first 256 characters of a longer alphabet can occur. A size below 1 gives "".
        std::string RandomString(int size, const std::string& alphabet);

        // The self-test: two generators at state 0, one seeded by construction and one by
        // SetSeed, give the same 20000 bytes; otherwise ESS::TutException
        // "normal.NextByte() == withChain.NextByte()". The second form compares the given ones.
        static void Test();
        static void Test(Random normal, Random withChain);

    private:
        std::uint32_t Advance()
        {
            m_seed = m_seed * 134775813u + 1u;
            return m_seed;
        }

        std::uint32_t m_seed = 1;
    };
}

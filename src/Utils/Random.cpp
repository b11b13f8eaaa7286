#include "Utils/Random.h"

namespace
{
    const char* const c_defaultAlphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
}

std::uint32_t Utils::Random::Advance()
{
    m_seed = m_seed * 134775813u + 1u;
    return m_seed;
}

unsigned int Utils::Random::Next(unsigned int n)
{
    const std::uint64_t product = static_cast<std::uint64_t>(Advance()) * n;
    return static_cast<unsigned int>(product >> 32);
}

std::string Utils::Random::RandomString(int size, const std::string& alphabet)
{
    const std::string& chars = alphabet.empty() ? std::string(c_defaultAlphabet) : alphabet;
    std::string result;
    for (int i = 0; i < size; ++i)
        result += chars[(Advance() >> 24) % chars.size()];
    return result;
}

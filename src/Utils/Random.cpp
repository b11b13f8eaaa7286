/*
 * Draws bounded numbers and random text from the generator's state, and checks that both ways of
 * seeding agree.
 */
#include "Utils/Random.h"

#include "ESS/ErrorsSubsystem.h"

namespace
{
    const char* const c_defaultAlphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
}

unsigned int Utils::Random::Next(unsigned int n)
{
    // Scales the 32-bit state to the range without a division: from seed 1 the state becomes
    // 134775814, and times 100 shifted right by 32 gives 3.
    const std::uint64_t product = static_cast<std::uint64_t>(Advance()) * n;
    return static_cast<unsigned int>(product >> 32);
}

std::string Utils::Random::RandomString(int size, const std::string& alphabet)
{
    const std::string& chars = alphabet.empty() ? std::string(c_defaultAlphabet) : alphabet;
    std::string result;
    for (int i = 0; i < size; ++i)
        result += chars[NextByte() % chars.size()];
    return result;
}

void Utils::Random::Test()
{
    Test(Random(0), Random().SetSeed(0));
}

void Utils::Random::Test(Random normal, Random withChain)
{
    for (int i = 0; i < 20000; ++i)
        ESS_TUT_CHECK(normal.NextByte() == withChain.NextByte());
}

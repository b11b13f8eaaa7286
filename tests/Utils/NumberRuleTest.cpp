// The tools' one number rule: decimal digits only, leading zeros ignored, the range's ends taken
// and nothing past them (no wrap near the type's limits), one wording for every refusal.
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "Utils/NumberRule.h"

namespace
{
    // 18446744073709551615, or 2^64 - 1. One more would wrap to 0 in this type, so the table tries
    // the texts just past it.
    constexpr std::uint64_t c_u64 = std::numeric_limits<std::uint64_t>::max();
    // Its magnitude, 9223372036854775808, is one more than c_i64max, so it cannot be read as a
    // positive int64 and then negated.
    constexpr std::int64_t c_i64min = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t c_i64max = std::numeric_limits<std::int64_t>::max();

    // "" when read() gives 'value', else the refusal's words.
    template<class Read, class Value>
    std::string Refusal(Read read, Value value)
    {
        // Only std::invalid_argument counts as a refusal. Another exception type leaves this
        // function and fails the test.
        try
        {
            // A wrong value is returned as text, so a failed comparison shows what was read. For
            // example, 010 taken as octal would give "read as 8" instead of the expected empty
            // string.
            const Value got = read();
            return got == value ? "" : "read as " + std::to_string(got);
        }
        catch (const std::invalid_argument& e)
        {
            return e.what();
        }
    }

    // Each row gives a text, its range and the outcome, and Refusal turns both kinds of outcome
    // into one string to compare. The refusals check the whole message, so the quoted text and the
    // printed bounds are tested together with the decision.
    TEST(NumberRuleTest, WholeNumbers)
    {
        // The common ending for rows with the full range; each row puts its own quoted text in
        // front.
        const std::string u64 = "is not a whole number from 0 to 18446744073709551615 (decimal digits)";
        const struct
        {
            // The text is quoted unchanged in a refusal, spaces included: " 1" must come back as '
            // 1'. An empty text gives two quotes with nothing between them.
            std::string text;
            // The maximum comes before the minimum, in the order WholeNumber takes them; the
            // signed table below has them the other way round. In a refused row the value is 0 and
            // plays no part, since the exception comes before the comparison. If such a text were
            // read as 0 after all, Refusal would give an empty string, which does not match the
            // expected words.
            std::uint64_t max, min, value;
            // The rows near 2^64 have 20 digits, as the maximum has, so length alone cannot
            // decide. 18446744073709551616 would wrap to 0 and 18446744073709551619 to 3, both
            // inside the range, so a check made after the overflow would accept them.
            std::string why;  // "" read as value
        } cases[] = {
            {"0", c_u64, 0, 0, ""},
            {"08", c_u64, 0, 8, ""},
            {"010", c_u64, 0, 10, ""},
            {"000000000000000000000000000007", c_u64, 0, 7, ""},
            {"18446744073709551615", c_u64, 0, c_u64, ""},
            {"18446744073709551616", c_u64, 0, 0, "'18446744073709551616' " + u64},
            {"99999999999999999999", c_u64, 0, 0, "'99999999999999999999' " + u64},
            {"", c_u64, 0, 0, "'' " + u64},
            {"-1", c_u64, 0, 0, "'-1' " + u64},
            {"+1", c_u64, 0, 0, "'+1' " + u64},
            {"0x10", c_u64, 0, 0, "'0x10' " + u64},
            {" 1", c_u64, 0, 0, "' 1' " + u64},
            {"1 ", c_u64, 0, 0, "'1 ' " + u64},
            {"1e3", c_u64, 0, 0, "'1e3' " + u64},
            {"255", 255, 0, 255, ""},
            {"256", 255, 0, 0, "'256' is not a whole number from 0 to 255 (decimal digits)"},
            {"1", 4096, 1, 1, ""},
            {"0", 4096, 1, 0, "'0' is not a whole number from 1 to 4096 (decimal digits)"},
            {"4097", 4096, 1, 0, "'4097' is not a whole number from 1 to 4096 (decimal digits)"},
            // Every maximum is a bound, small ones too: at it, one above, a digit far above, beyond
            // the type.
            {"0", 0, 0, 0, ""},
            {"000", 0, 0, 0, ""},
            {"1", 0, 0, 0, "'1' is not a whole number from 0 to 0 (decimal digits)"},
            {"9", 0, 0, 0, "'9' is not a whole number from 0 to 0 (decimal digits)"},
            {"10", 0, 0, 0, "'10' is not a whole number from 0 to 0 (decimal digits)"},
            {"3", 3, 0, 3, ""},
            {"03", 3, 0, 3, ""},
            {"4", 3, 0, 0, "'4' is not a whole number from 0 to 3 (decimal digits)"},
            {"7", 3, 0, 0, "'7' is not a whole number from 0 to 3 (decimal digits)"},
            {"9", 3, 0, 0, "'9' is not a whole number from 0 to 3 (decimal digits)"},
            {"30", 3, 0, 0, "'30' is not a whole number from 0 to 3 (decimal digits)"},
            {"9", 9, 0, 9, ""},
            {"10", 9, 0, 0, "'10' is not a whole number from 0 to 9 (decimal digits)"},
            {"99", 9, 0, 0, "'99' is not a whole number from 0 to 9 (decimal digits)"},
            {"10", 10, 0, 10, ""},
            {"11", 10, 0, 0, "'11' is not a whole number from 0 to 10 (decimal digits)"},
            {"19", 10, 0, 0, "'19' is not a whole number from 0 to 10 (decimal digits)"},
            {"100", 10, 0, 0, "'100' is not a whole number from 0 to 10 (decimal digits)"},
            {"18446744073709551615", 10, 0, 0,
             "'18446744073709551615' is not a whole number from 0 to 10 (decimal digits)"},
            {"18446744073709551614", c_u64 - 1, 0, c_u64 - 1, ""},
            {"18446744073709551615", c_u64 - 1, 0, 0,
             "'18446744073709551615' is not a whole number from 0 to 18446744073709551614 (decimal digits)"},
            {"18446744073709551619", c_u64, 0, 0, "'18446744073709551619' " + u64},
            {"7", 9, 8, 0, "'7' is not a whole number from 8 to 9 (decimal digits)"},
        };
        // The row's text is added to a failure message, because the loop gives the rows no names
        // of their own.
        for (const auto& c : cases)
            EXPECT_EQ(c.why, Refusal([&c] { return Utils::WholeNumber(c.text, c.max, c.min); }, c.value))
                << "'" << c.text << "'";
    }

    // The same method for ranges that may reach below zero. A single leading minus is part of the
    // number, and the digits after it follow the unsigned rules: -08 is -8, while a second minus,
    // a plus or a space after the minus is refused.
    TEST(NumberRuleTest, SignedWholeNumbers)
    {
        // Both limits are printed in full, so the smallest value must also come out right in the
        // message.
        const std::string i64 = "is not a whole number from -9223372036854775808 to 9223372036854775807 (decimal digits)";
        const struct
        {
            std::string text;
            // The minimum comes first here, as in SignedWholeNumber. The two ends are separate
            // bounds: with -9 to -1, the text 0 is above the range and -10 below it, and both are
            // refused with the same wording.
            std::int64_t min, max, value;
            // One step past each limit is tried: 9223372036854775808 is refused, although the same
            // digits after a minus are the smallest valid value. The sign therefore has to be
            // known before the digits are checked against a limit.
            std::string why;
        } cases[] = {
            {"-7", c_i64min, c_i64max, -7, ""},
            {"-08", c_i64min, c_i64max, -8, ""},
            {"-0", c_i64min, c_i64max, 0, ""},
            {"-9223372036854775808", c_i64min, c_i64max, c_i64min, ""},
            {"9223372036854775807", c_i64min, c_i64max, c_i64max, ""},
            {"-9223372036854775809", c_i64min, c_i64max, 0, "'-9223372036854775809' " + i64},
            {"9223372036854775808", c_i64min, c_i64max, 0, "'9223372036854775808' " + i64},
            {"-", c_i64min, c_i64max, 0, "'-' " + i64},
            {"--5", c_i64min, c_i64max, 0, "'--5' " + i64},
            {"+5", c_i64min, c_i64max, 0, "'+5' " + i64},
            {"- 5", c_i64min, c_i64max, 0, "'- 5' " + i64},
            {"-10", -10, 10, -10, ""},
            {"-11", -10, 10, 0, "'-11' is not a whole number from -10 to 10 (decimal digits)"},
            {"11", -10, 10, 0, "'11' is not a whole number from -10 to 10 (decimal digits)"},
            // A minus only where the range has numbers below zero.
            {"-1", 0, 10, 0, "'-1' is not a whole number from 0 to 10 (decimal digits)"},
            {"3", 5, 10, 0, "'3' is not a whole number from 5 to 10 (decimal digits)"},
            // Small ranges on both sides of zero: each end is a bound.
            {"3", -3, 3, 3, ""},
            {"-3", -3, 3, -3, ""},
            {"7", -3, 3, 0, "'7' is not a whole number from -3 to 3 (decimal digits)"},
            {"-7", -3, 3, 0, "'-7' is not a whole number from -3 to 3 (decimal digits)"},
            {"-4", -3, 3, 0, "'-4' is not a whole number from -3 to 3 (decimal digits)"},
            {"0", 0, 0, 0, ""},
            {"9", 0, 0, 0, "'9' is not a whole number from 0 to 0 (decimal digits)"},
            {"-9", -9, -1, -9, ""},
            {"0", -9, -1, 0, "'0' is not a whole number from -9 to -1 (decimal digits)"},
            {"-10", -9, -1, 0, "'-10' is not a whole number from -9 to -1 (decimal digits)"},
        };
        // Refused rows pass here only when the message matches exactly, and accepted rows only
        // when the value does.
        for (const auto& c : cases)
            EXPECT_EQ(c.why, Refusal([&c] { return Utils::SignedWholeNumber(c.text, c.min, c.max); }, c.value))
                << "'" << c.text << "'";
    }
}

/*
 * Turns decimal text into a range-checked 64-bit number or throws std::invalid_argument. Both
 * entry points leave the parsing and the upper limit to Digits; the signed one strips a permitted
 * minus first, parses the magnitude unsigned and then puts the sign back.
 */
#include "Utils/NumberRule.h"

#include <charconv>
#include <stdexcept>

namespace Utils
{
    namespace
    {
        std::string Why(const std::string& text, const std::string& min, const std::string& max)
        {
            return "'" + text + "' is not a whole number from " + min + " to " + max + " (decimal digits)";
        }

        // The value of a text of decimal digits alone (no sign: from_chars would take a minus),
        // when it is no more than 'max'.
        bool Digits(const std::string& text, std::uint64_t max, std::uint64_t& value)
        {
            if (text.empty() || text[0] < '0' || text[0] > '9')
                return false;
            const char* const end = text.data() + text.size();
            // Parsing stops at the first non-digit, so "12a" leaves last short of end, and a
            // number too big for 64 bits comes back as an error.
            const auto [last, error] = std::from_chars(text.data(), end, value);
            return error == std::errc() && last == end && value <= max;
        }
    }

    std::uint64_t WholeNumber(const std::string& text, std::uint64_t max, std::uint64_t min)
    {
        std::uint64_t value = 0;
        if (!Digits(text, max, value) || value < min)
            throw std::invalid_argument(Why(text, std::to_string(min), std::to_string(max)));
        return value;
    }

    std::int64_t SignedWholeNumber(const std::string& text, std::int64_t min, std::int64_t max)
    {
        const std::string why = Why(text, std::to_string(min), std::to_string(max));
        const bool negative = min < 0 && !text.empty() && text[0] == '-';
        // The magnitude of the far end on the number's side, computed without overflow.
        const std::uint64_t limit = negative ? 0 - static_cast<std::uint64_t>(min)
                                             : static_cast<std::uint64_t>(max < 0 ? 0 : max);
        std::uint64_t magnitude = 0;
        if (!Digits(text.substr(negative ? 1 : 0), limit, magnitude))
            throw std::invalid_argument(why);
        // Negating while unsigned also covers the lowest std::int64_t, whose magnitude 2^63 has no
        // positive signed counterpart.
        const std::int64_t value = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
        // The limit bounded only the far end: in the range -10 to -3, "-1" passes Digits and is
        // refused here.
        if (value < min || value > max)
            throw std::invalid_argument(why);
        return value;
    }
}

/*
 * Turns typed text into numbers in two layers: DecimalNumber checks the characters before
 * std::stod converts them, and ByteRate splits off the unit, passes the rest to DecimalNumber and
 * scales the result. Failures leave both as std::invalid_argument quoting the whole text they were
 * given.
 */
#include "NumberField.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <stdexcept>

namespace HostEmu
{
    namespace
    {
        bool StartsWithDigit(const std::string& text)
        {
            // The cast is needed because isdigit is undefined for negative char values.
            return !text.empty() && std::isdigit(static_cast<unsigned char>(text[0])) != 0;
        }
    }

    double DecimalNumber(const std::string& text, const std::string& what)
    {
        const std::string why = "'" + text + "' is not a number of " + what + " (digits, a fraction after '.')";
        // Keeps out forms that std::stod would accept, such as " 5", "-5", "0x10", "1e3" and
        // "inf". ".5" is refused for its first character, while "5." passes.
        if (!StartsWithDigit(text) || text.find_first_not_of("0123456789.") != std::string::npos)
            throw std::invalid_argument(why);
        std::size_t used = 0;
        double value = 0;
        try
        {
            // Throws out_of_range, a logic_error, for a number too large for a double, such as 400
            // nines.
            value = std::stod(text, &used);
        }
        catch (const std::logic_error&)
        {
            throw std::invalid_argument(why);
        }
        // Catches a second point: of "1.2.3" std::stod uses 3 characters out of 5.
        if (used != text.size() || !std::isfinite(value))
            throw std::invalid_argument(why);
        return value;
    }

    std::uint64_t ByteRate(const std::string& text, bool zero)
    {
        // Without a unit the search gives npos, which substr would reject; min turns it into the
        // end, so the unit is empty. For "1.5KiB" the unit starts at 3 and the result is 1.5 *
        // 1024 = 1536.
        const std::size_t unitAt = std::min(text.find_first_not_of("0123456789."), text.size());
        const std::string unit = text.substr(unitAt);
        // Never destroyed: a scenario command reads it too, and an exit on another thread runs
        // the static destructors.
        static const auto* c_factors = new std::map<std::string, double>{
            {"", 1}, {"B", 1}, {"K", 1e3}, {"KB", 1e3}, {"M", 1e6}, {"MB", 1e6}, {"KiB", 1024}, {"MiB", 1048576},
        };
        const auto factor = c_factors->find(unit);
        const std::string why = "'" + text + "' is not a rate of at least one byte a second (a number, then B, K, KB, M, "
                                "MB, KiB or MiB)";
        if (factor == c_factors->end())
            throw std::invalid_argument(why);
        double bytes = 0;
        try
        {
            bytes = DecimalNumber(text.substr(0, unitAt), "bytes") * factor->second;
        }
        catch (const std::invalid_argument&)
        {
            // Replaces DecimalNumber's reason, which would quote the text without its unit.
            throw std::invalid_argument(why);
        }
        // The upper bound also keeps the cast below within 64 bits. "0.5" is refused by default;
        // with 'zero' it passes and is cut to 0.
        if ((bytes < 1 && !zero) || bytes >= 1e18)
            throw std::invalid_argument(why);
        return static_cast<std::uint64_t>(bytes);
    }
}

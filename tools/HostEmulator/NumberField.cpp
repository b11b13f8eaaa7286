#include "NumberField.h"

#include <cctype>
#include <cmath>
#include <stdexcept>

namespace HostEmu
{
    namespace
    {
        bool StartsWithDigit(const std::string& text)
        {
            return !text.empty() && std::isdigit(static_cast<unsigned char>(text[0])) != 0;
        }
    }

    std::uint64_t WholeNumber(const std::string& text, std::uint64_t max, std::uint64_t min)
    {
        const std::string why = "'" + text + "' is not a whole number from " + std::to_string(min) + " to " +
                                std::to_string(max) + " (decimal digits)";
        if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
            throw std::invalid_argument(why);
        unsigned long long value = 0;
        try
        {
            value = std::stoull(text, nullptr, 10);  // leading zeros are read as decimal zeros
        }
        catch (const std::out_of_range&)
        {
            throw std::invalid_argument(why);
        }
        if (value < min || value > max)
            throw std::invalid_argument(why);
        return value;
    }

    double DecimalNumber(const std::string& text, const std::string& what)
    {
        const std::string why = "'" + text + "' is not a number of " + what + " (digits, a fraction after '.')";
        if (!StartsWithDigit(text) || text.find_first_not_of("0123456789.") != std::string::npos)
            throw std::invalid_argument(why);
        std::size_t used = 0;
        double value = 0;
        try
        {
            value = std::stod(text, &used);
        }
        catch (const std::logic_error&)
        {
            throw std::invalid_argument(why);
        }
        if (used != text.size() || !std::isfinite(value))
            throw std::invalid_argument(why);
        return value;
    }
}

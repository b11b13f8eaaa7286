// The date and time text readers: Utils::Time and Utils::Date under letter patterns (text and
// pattern both from the input), their formatting under an input pattern, and HTTP dates.
// Input: one selector byte, then the text, a 0 byte, the pattern.

#include <cstddef>
#include <cstdint>
#include <string>

#include "Utils/PosixDateTime.h"
#include "Utils/UtilsDateTime.h"

namespace
{
    template<class T, class TFormatError, class TValueError>
    void ParseAndFormat(const std::string& text, const std::string& format)
    {
        try
        {
            T value = T::FromString(text, format);
            if (!value.IsNull())
                (void)value.ToString(format);
        }
        catch (const TFormatError&)
        {
        }
        catch (const TValueError&)
        {
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::size_t split = input.find('\0');
    const std::string text = input.substr(0, split);
    const std::string format = split == std::string::npos ? std::string() : input.substr(split + 1);

    switch (data[0] % 3)
    {
    case 0:
        ParseAndFormat<Utils::Time, Utils::Time::InvalidTimeFormat, Utils::Time::BadTime>(text, format);
        break;
    case 1:
        ParseAndFormat<Utils::Date, Utils::Date::InvalidDateFormat, Utils::Date::BadDate>(text, format);
        break;
    default:
        (void)Utils::PosixDateTime::FromHttpDate(std::wstring(input.begin(), input.end()));
        break;
    }
    return 0;
}

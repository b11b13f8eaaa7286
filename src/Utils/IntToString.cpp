/*
 * Converts integers to decimal and hex text and back, and reads doubles from text. Decimal output
 * goes through FormatDecimal, decimal input through ParseDecimal, where each caller sets the
 * largest magnitude and applies the sign itself. The parsers report bad text by returning false,
 * except StringToDouble, which raises BadLexicalCast for a sign. What the output holds after a
 * failure differs between the overloads.
 */
#include "Utils/IntToString.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <typeinfo>
#include <utility>

#include "ESS/ErrorsSubsystem.h"
#include "Platform/PlatformExit.h"
#include "Utils/LexicalCast.h"
#include "Utils/StringHelpers.h"

namespace
{
    // Decimal text of 'value' into 'buf' (at least 11 bytes), no terminator; returns the length.
    std::size_t FormatDecimal(int value, char* buf)
    {
        // The magnitude in unsigned arithmetic, so the most negative int is rendered fully.
        std::uint32_t mag = value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
        std::size_t len = 0;
        // Digits come out lowest first, and the loop body runs once even for 0, which gives "0".
        // For -120 the buffer holds 0, 2, 1, - and the swap below turns it into "-120".
        do
        {
            buf[len++] = static_cast<char>('0' + mag % 10);
            mag /= 10;
        } while (mag != 0);
        if (value < 0)
            buf[len++] = '-';
        for (std::size_t i = 0, j = len - 1; i < j; ++i, --j)
            std::swap(buf[i], buf[j]);
        return len;
    }

    // Optional "-" then decimal digits up to the first zero byte. The magnitude is accumulated
    // exactly and refused as soon as it passes 'maxMagnitude'; 'onDigit' sees each running value.
    template<class TOnDigit>
    bool ParseDecimal(const char* text, std::int64_t maxMagnitude, bool& negative, std::int64_t& magnitude,
                      TOnDigit onDigit)
    {
        if (text == nullptr || *text == '\0')
            return false;
        const char* p = text;
        // Only a minus is taken as a sign; a plus or a blank fails the digit test below.
        negative = (*p == '-');
        if (negative)
        {
            ++p;
            if (*p == '\0')
                return false;
        }
        magnitude = 0;
        for (; *p != '\0'; ++p)
        {
            if (*p < '0' || *p > '9')
                return false;
            // Cannot overflow: the magnitude is at most the caller's limit, no more than
            // 4294967295 here, and ten times that fits easily in 64 bits.
            const std::int64_t next = magnitude * 10 + (*p - '0');
            if (next > maxMagnitude)
                return false;
            magnitude = next;
            onDigit(magnitude);
        }
        return true;
    }
}

namespace Utils
{
    bool IntToString(int value, char* buffer, std::size_t size)
    {
        // Eleven bytes are demanded even for short numbers. They still do not hold -2147483648,
        // which needs 11 characters and a terminator, so the exact length is tested again below
        // before the buffer is touched.
        if (size < 11)
            return false;
        char tmp[12];
        const std::size_t len = FormatDecimal(value, tmp);
        if (len + 1 > size)
            return false;
        std::memcpy(buffer, tmp, len);
        buffer[len] = '\0';
        return true;
    }

    std::string IntToString(int value, int minWidth)
    {
        char tmp[12];
        const std::size_t len = FormatDecimal(value, tmp);
        std::string res(tmp, len);
        // The signed comparison makes a zero or negative minWidth add nothing.
        if (static_cast<int>(len) < minWidth)
            res.insert(0, static_cast<std::size_t>(minWidth) - len, '0');
        return res;
    }

    std::string IntToStringSign(int value)
    {
        return value > 0 ? "+" + IntToString(value) : IntToString(value);
    }

    bool IntToHexString(Platform::dword value, char* buffer, std::size_t size, bool add0xPrefix,
                        int minAddBytes)
    {
        // Room for the longest result is required whatever the value: 8 digits and a terminator,
        // plus 2 for the prefix. More than 4 bytes of padding would overrun the 8-digit array.
        if (size < 9 || (add0xPrefix && size < 11) || minAddBytes < 0 || minAddBytes > 4)
            return false;

        char digits[8];
        int count = 0;
        do
        {
            digits[count++] = Utils::c_lowerHexDigits[value & 0xF];
            value >>= 4;
        } while (value != 0);
        // Padding counts bytes, two digits each. Digits are stored lowest first, so zeros appended
        // here end up in front: 0xabc with minAddBytes 2 gives "0abc".
        while (count < minAddBytes * 2)
            digits[count++] = '0';

        char* out = buffer;
        if (add0xPrefix)
        {
            *out++ = '0';
            *out++ = 'x';
        }
        while (count > 0)
            *out++ = digits[--count];
        *out = '\0';
        return true;
    }

    std::string IntToHexString(Platform::dword value, bool add0xPrefix, int minAddBytes)
    {
        // Fits the prefix, 8 digits and the terminator, so only a minAddBytes outside 0 to 4 can
        // make the call below fail.
        char buff[11];
        ESS_ASSERT(IntToHexString(value, buff, sizeof(buff), add0xPrefix, minAddBytes));
        return buff;
    }

    // On failure the value keeps the digits read so far, without the sign: "12x" and "-12x" both
    // return false and leave 12. Null or empty text leaves 0.
    bool StringToInt(const char* text, int& value)
    {
        value = 0;
        bool negative = false;
        std::int64_t magnitude = 0;
        // The negative range reaches one further, so "-2147483648" is accepted and "2147483648" is
        // not.
        const std::int64_t maxMagnitude = (text != nullptr && *text == '-') ? 2147483648LL : 2147483647LL;
        const bool ok = ParseDecimal(text, maxMagnitude, negative, magnitude, [&value](std::int64_t running)
        {
            value = static_cast<int>(static_cast<std::uint32_t>(running));
        });
        if (!ok)
            return false;
        value = static_cast<int>(negative ? -magnitude : magnitude);
        return true;
    }

    bool StringToInt(const std::string& text, int& value)
    {
        return StringToInt(text.c_str(), value);
    }

    // The value is left alone on failure. With allowNegative the range is -2147483648 to
    // 4294967295 and negatives wrap, "-1" giving 4294967295; without it the range is 0 to
    // 2147483647.
    bool StringToInt(const std::string& text, unsigned int& value, bool allowNegative)
    {
        bool negative = false;
        std::int64_t magnitude = 0;
        if (!ParseDecimal(text.c_str(), 4294967295LL, negative, magnitude, [](std::int64_t) {}))
            return false;
        const std::int64_t v = negative ? -magnitude : magnitude;
        const std::int64_t low = allowNegative ? -2147483648LL : 0;
        const std::int64_t high = allowNegative ? 4294967295LL : 2147483647LL;
        if (v < low || v > high)
            return false;
        value = static_cast<unsigned int>(static_cast<std::uint32_t>(v));
        return true;
    }

    int HexCharToInt(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    bool HexStringToInt(const char* text, unsigned int& value, bool need0x, int maxDigits)
    {
        if (text == nullptr || *text == '\0')
            return false;
        const char* p = text;
        if (need0x)
        {
            // The tests run left to right and stop at the first mismatch, so nothing past the
            // terminator is read.
            if (p[0] != '0' || p[1] != 'x' || p[2] == '\0')
                return false;
            p += 2;
        }

        value = 0;
        int digits = 0;
        while (true)
        {
            // With a positive maxDigits exactly that many digits are needed and whatever follows
            // is ignored: for 2, "12zz" gives 0x12 while "1" fails. Otherwise the whole text must
            // be hex digits.
            if (maxDigits > 0 && digits == maxDigits)
                return true;
            if (*p == '\0')
                return maxDigits <= 0;
            const int d = HexCharToInt(*p);
            // Eight digits fill 32 bits; a ninth is refused even when the leading ones are zeros.
            if (d < 0 || digits == 8)
                return false;
            value = (value << 4) | static_cast<unsigned int>(d);
            ++digits;
            ++p;
        }
    }

    bool HexStringToInt(const std::string& text, unsigned int& value, bool need0x)
    {
        return HexStringToInt(text.c_str(), value, need0x, 0);
    }

    double StringToDouble(const std::string& text)
    {
        const std::string t = TrimStr(text);
        if (t.empty())
            return 0;

        // Must come before the separator search, which would take the sign for a separator and
        // read "-5" as ".5".
        if (t[0] == '-' || t[0] == '+')
        {
            const std::wstring msg = LexCastHelpers::MakeMsg(
                "a sign is not a decimal separator", LexCastHelpers::ToWStr(t),
                typeid(std::string).name(), typeid(double).name());
            ESS_THROW(BadLexicalCast, msg);
        }

        if (IsDigitsOnly(t))
            return LexicalCast<double>(t);

        // Relies on the text having a non-digit: without one sep would be npos and sep + 1 would
        // wrap to 0. The whole run of non-digits counts as one separator, so "12, 5" has sep 2 and
        // next 4 and becomes "12.5", while "12," has no next digit and becomes "12".
        const std::string::size_type sep = t.find_first_not_of("0123456789");
        const std::string::size_type next = t.find_first_of("0123456789", sep + 1);
        const std::string number = (next == std::string::npos)
            ? t.substr(0, sep)
            : t.substr(0, sep) + "." + t.substr(next);
        return std::atof(number.c_str());
    }

    double StringToDouble(const std::wstring& text)
    {
        return StringToDouble(Platform::PlatformShared::ToString(text));
    }
}

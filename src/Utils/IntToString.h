#pragma once
// Integers to decimal and hexadecimal text and back, and decimal fractions written with a point
// or a comma. Digits are "0".."9" and lower-case "a".."f" on output; input accepts either case of
// hexadecimal letters. Input routines stop at the first zero byte and never read past it.
//
// Input routines refuse (return false) any text whose value does not fit the target: nothing is
// ever read modulo 2^32.

#include <cstddef>
#include <string>

#include "Platform/PlatformTypes.h"

namespace Utils
{
    // Lower-case hexadecimal digits by value.
    constexpr char c_lowerHexDigits[] = "0123456789abcdef";

    // ---- decimal output ----------------------------------------------------------------------
    // Needs 'size' >= 11 and room for the text and its terminator; false writes nothing.
    bool IntToString(int value, char* buffer, std::size_t size);
    // '0' characters go in front of the whole text (sign included) up to minWidth.
    std::string IntToString(int value, int minWidth = 1);
    std::string IntToStringSign(int value);  // "+5", "0", "-5"

    // ---- hexadecimal output ------------------------------------------------------------------
    // 'size' >= 9 (>= 11 with the prefix) and minAddBytes in 0..4, else false and nothing written.
    // Digits without leading zeros, padded to at least 2 * minAddBytes digits.
    bool IntToHexString(Platform::dword value, char* buffer, std::size_t size, bool add0xPrefix,
                        int minAddBytes);
    // minAddBytes outside 0..4 is fatal.
    std::string IntToHexString(Platform::dword value, bool add0xPrefix = false, int minAddBytes = 0);

    // ---- decimal and hexadecimal input ---------------------------------------------------------
    // Optional leading "-" then digits only. On a bad character 'value' holds the digits read so
    // far without the sign. A value outside the int range is refused.
    bool StringToInt(const char* text, int& value);
    bool StringToInt(const std::string& text, int& value);
    // Without allowNegative: 0 .. 2^31 - 1. With it also negative values (stored modulo 2^32, so
    // "-1" gives 4294967295) and 2^31 .. 2^32 - 1. 'value' is untouched on any failure.
    bool StringToInt(const std::string& text, unsigned int& value, bool allowNegative);

    int HexCharToInt(char c);  // 0..15, or -1
    // With need0x the text starts with "0x" (lower-case x). With maxDigits > 0, true after exactly
    // that many digits (the rest is ignored); otherwise the whole text must be digits. At most 8.
    bool HexStringToInt(const char* text, unsigned int& value, bool need0x, int maxDigits = 0);
    bool HexStringToInt(const std::string& text, unsigned int& value, bool need0x);

    // ---- fractions ---------------------------------------------------------------------------
    // Trimmed; digits only -> LexicalCast<double> (may raise BadLexicalCast); otherwise the first
    // non-digit is the decimal separator, whatever it is: "12,5" -> 12.5, "7 kg" -> 7. A text
    // starting with a sign is refused with BadLexicalCast (a sign is not a decimal separator).
    double StringToDouble(const std::string& text);
    double StringToDouble(const std::wstring& text);  // low 8 bits of each character
}

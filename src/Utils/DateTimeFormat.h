#pragma once
// Pieces shared by the letter-pattern formatting and parsing of Utils::Time and Utils::Date.
// Internal to those two classes. Every read is bounds-checked: a position at or past the end of a
// text reads nothing.

#include <cstddef>
#include <string>

namespace Utils
{
    namespace DateTimeFormat
    {
        // Number of consecutive characters equal to format[pos] from pos on.
        std::size_t RunLength(const std::string& format, std::size_t pos);

        // format[pos] is "'": the quoted text runs to the next "'" or to the end. Appends it to
        // 'out' when given; returns the position after the closing quote and the quoted length.
        std::size_t SkipQuoted(const std::string& format, std::size_t pos, std::size_t& quotedLength,
                               std::string* out);

        // "AP" or "ap" at pos (both characters).
        bool IsAmPmMarker(const std::string& format, std::size_t pos);

        // The digits at pos: none, more than maxDigits, or a leading "0" with more digits than
        // the run length fail. On success 'read' is the number of digits.
        bool ExtractNumber(const std::string& text, std::size_t pos, std::size_t run, std::size_t maxDigits,
                           int& value, std::size_t& read);

        // Decimal, '0'-padded on the left to at least 'width'.
        std::string Number(int value, int width);
    }
}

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

        // The formatting walk: quoted text and plain characters are copied; at each position
        // special(pos, out) may write a special sequence and answer its length (0: none); each run
        // of a letter for which isLetter holds is written by letter(c, run).
        template<class TIsLetter, class TSpecial, class TLetter>
        std::string FormatWalk(const std::string& format, TIsLetter isLetter, TSpecial special, TLetter letter)
        {
            std::string out;
            for (std::size_t pos = 0; pos < format.size();)
            {
                const char c = format[pos];
                std::size_t quoted = 0;
                if (c == '\'')
                    pos = SkipQuoted(format, pos, quoted, &out);
                else if (const std::size_t length = special(pos, out))
                    pos += length;
                else if (!isLetter(c))
                    out += format[pos++];
                else
                {
                    const std::size_t run = RunLength(format, pos);
                    out += letter(c, run);
                    pos += run;
                }
            }
            return out;
        }

        // The parsing walk: quoted text moves the text position by its length unread; a plain
        // format character skips one text character uncompared; special(fpos, tpos) may take a
        // special sequence (answering its format length, 0 for none, and moving tpos itself);
        // letter(c, run, tpos) reads a letter run's field and moves tpos. False as soon as
        // special (answering c_noMatch) or letter finds the text does not match.
        constexpr std::size_t c_noMatch = static_cast<std::size_t>(-1);

        template<class TIsLetter, class TSpecial, class TLetter>
        bool ParseWalk(const std::string& format, TIsLetter isLetter, TSpecial special, TLetter letter)
        {
            std::size_t tpos = 0;
            for (std::size_t fpos = 0; fpos < format.size();)
            {
                const char c = format[fpos];
                std::size_t quoted = 0;
                if (c == '\'')
                {
                    fpos = SkipQuoted(format, fpos, quoted, nullptr);
                    tpos += quoted;
                }
                else if (const std::size_t length = special(fpos, tpos))
                {
                    if (length == c_noMatch)
                        return false;
                    fpos += length;
                }
                else if (!isLetter(c))
                {
                    ++fpos;
                    ++tpos;
                }
                else
                {
                    const std::size_t run = RunLength(format, fpos);
                    if (!letter(c, run, tpos))
                        return false;
                    fpos += run;
                }
            }
            return true;
        }
    }
}

/*
 * Scans letter patterns and digit fields for the formatting and parsing walks. The scanners keep
 * no state: a walk passes in its position and moves on by the length or next position it gets
 * back.
 */
#include "Utils/DateTimeFormat.h"

#include "Utils/IntToString.h"

namespace Utils
{
    namespace DateTimeFormat
    {
        std::size_t RunLength(const std::string& format, std::size_t pos)
        {
            std::size_t end = pos;
            while (end < format.size() && format[end] == format[pos])
                ++end;
            return end - pos;
        }

        std::size_t SkipQuoted(const std::string& format, std::size_t pos, std::size_t& quotedLength,
                               std::string* out)
        {
            const std::size_t begin = pos + 1;
            std::size_t end = format.find('\'', begin);
            if (end == std::string::npos)
                end = format.size();
            quotedLength = end - begin;
            if (out != nullptr)
                out->append(format, begin, quotedLength);
            // An unclosed quote has no closing character to step over. For "'at'H" at 0 the quoted
            // length is 2 and the answer 4.
            return end < format.size() ? end + 1 : end;
        }

        bool IsAmPmMarker(const std::string& format, std::size_t pos)
        {
            return format.compare(pos, 2, "AP") == 0 || format.compare(pos, 2, "ap") == 0;
        }

        bool ExtractNumber(const std::string& text, std::size_t pos, std::size_t run, std::size_t maxDigits,
                           int& value, std::size_t& read)
        {
            std::size_t end = pos;
            while (end < text.size() && text[end] >= '0' && text[end] <= '9')
                ++end;
            // The whole digit run counts, so "123" with maxDigits 2 fails instead of giving 12.
            // The limit also bounds the sum below: nine digits fit a 32-bit int.
            const std::size_t digits = end - pos;
            if (digits == 0 || digits > maxDigits)
                return false;
            // A run of 1 refuses "07" but takes "0" and "12"; a run of 2 takes "07".
            if (text[pos] == '0' && digits > run)
                return false;
            int v = 0;
            for (std::size_t i = pos; i < end; ++i)
                v = v * 10 + (text[i] - '0');
            value = v;
            read = digits;
            return true;
        }

        std::string Number(int value, int width) { return IntToString(value, width); }
    }
}

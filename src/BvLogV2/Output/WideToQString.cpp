#include "BvLogV2/Output/WideToQString.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <boost/locale/encoding_utf.hpp>

#include <QString>

namespace BvLogV2
{
    namespace
    {
        // Copies n characters to n bytes (each cut to its low byte); true when all were ASCII.
        // Log lines nearly always are: the caller needs the library only otherwise.
        bool NarrowAscii(const wchar_t* from, std::size_t n, char* to)
        {
            std::size_t i = 0;
#if defined(__SSE2__)
            static_assert(sizeof(wchar_t) == 4, "four bytes a character");
            // Sixteen characters a step: the saturating packs keep 0..0x7F as they are, and the
            // characters' bits gathered by OR tell whether any was not ASCII. A last partial step
            // is done again, overlapping, from the end.
            if (n >= 16)
            {
                __m128i all = _mm_setzero_si128();
                auto step = [from, to, &all](std::size_t at) {
                    const __m128i* p = reinterpret_cast<const __m128i*>(from + at);
                    const __m128i a = _mm_loadu_si128(p);
                    const __m128i b = _mm_loadu_si128(p + 1);
                    const __m128i c = _mm_loadu_si128(p + 2);
                    const __m128i d = _mm_loadu_si128(p + 3);
                    all = _mm_or_si128(all, _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d)));
                    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at), bytes);
                };
                for (; i + 16 <= n; i += 16)
                    step(i);
                if (i < n)
                    step(n - 16);
                const __m128i outside = _mm_and_si128(all, _mm_set1_epi32(~0x7F));
                return _mm_movemask_epi8(_mm_cmpeq_epi32(outside, _mm_setzero_si128())) == 0xFFFF;
            }
#endif
            std::uint32_t high = 0;
            for (; i < n; ++i)
            {
                high |= static_cast<std::uint32_t>(from[i]);
                to[i] = static_cast<char>(from[i]);
            }
            return high < 0x80;
        }
    }

    // Qt's own conversion (QString::fromStdWString) decodes UTF-32 byte by byte and costs more
    // than the rest of a record's way to the file.
    QString WideToQString(const std::wstring& text)
    {
        const std::u16string utf16 = boost::locale::conv::utf_to_utf<char16_t>(text, boost::locale::conv::skip);
        return QString(reinterpret_cast<const QChar*>(utf16.data()), static_cast<int>(utf16.size()));
    }

    std::size_t PutUtf8Line(const std::wstring& text, std::string_view lineEnd, std::string& buffer)
    {
        std::size_t length = text.size();
        if (buffer.size() < length + lineEnd.size())
            buffer.resize(length + lineEnd.size());
        if (!NarrowAscii(text.data(), text.size(), &buffer[0]))
        {
            const std::string utf8 = boost::locale::conv::utf_to_utf<char>(text, boost::locale::conv::skip);
            length = utf8.size();
            if (buffer.size() < length + lineEnd.size())
                buffer.resize(length + lineEnd.size());
            std::copy(utf8.begin(), utf8.end(), buffer.begin());
        }
        std::copy(lineEnd.begin(), lineEnd.end(), buffer.begin() + static_cast<std::ptrdiff_t>(length));
        return length + lineEnd.size();
    }
}

#pragma once
// Writes one formatted log line straight into its string: the formatters size the line once for
// what they expect, then put the time, the narrow names (widened as StringToWString does) and the
// text in place; a piece that does not fit makes room. Finish() cuts the line to what was written.
// Private to the formatters; one line, one thread.

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "BvLogV2/BvLogStreamV2.h"
#include "BvLogV2/PtimeFormatter.h"

namespace BvLogV2
{
    class LineWriter
    {
    public:
        LineWriter(std::wstring& line, std::size_t expected) : m_line(line) { m_line.resize(expected); }
        LineWriter(const LineWriter&) = delete;
        LineWriter& operator=(const LineWriter&) = delete;

        void Char(wchar_t c)
        {
            Room(1);
            m_line[m_size++] = c;
        }

        // A literal: its length is known without counting.
        template<std::size_t N>
        void Text(const wchar_t (&text)[N])
        {
            Text(std::wstring_view(text, N - 1));
        }

        void Text(const std::wstring& text) { Text(std::wstring_view(text)); }

        void Text(std::wstring_view text)
        {
            Room(text.size());
            std::copy(text.begin(), text.end(), &m_line[m_size]);
            m_size += text.size();
        }

        void Blanks(std::size_t count)
        {
            Room(count);
            std::fill_n(&m_line[m_size], count, L' ');
            m_size += count;
        }

        // ASCII is widened byte by byte; anything else goes through the locale's codec.
        void Narrow(std::string_view text)
        {
            Room(text.size());
            if (WidenAscii(text, &m_line[m_size]))
            {
                m_size += text.size();
                return;
            }
            std::wstring wide;
            AppendWString(wide, text);
            Text(std::wstring_view(wide));
        }

        void Time(const Utils::PtimeFormatter& formatter, const boost::posix_time::ptime& t)
        {
            Room(Utils::PtimeFormatter::c_maxChars);
            m_size += formatter.WriteTime(&m_line[m_size], t);
        }

        // Makes room for count more characters; returns where they go (valid until the next call).
        wchar_t* Reserve(std::size_t count)
        {
            Room(count);
            return &m_line[m_size];
        }
        void Advance(std::size_t count) { m_size += count; }

        void Finish() { m_line.resize(m_size); }

    private:
        void Room(std::size_t count)
        {
            if (m_size + count > m_line.size())
                m_line.resize(std::max(m_size + count, 2 * m_line.size()));
        }

        std::wstring& m_line;
        std::size_t m_size = 0;
    };
}

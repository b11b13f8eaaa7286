#include "RelayFrames.h"

#include <algorithm>
#include <cstring>

namespace Relay
{
    void AppendFrame(std::vector<std::uint8_t>& out, char type, const std::uint8_t* payload, std::size_t size)
    {
        std::uint8_t* room = AppendFrameSpace(out, type, size);
        if (size > 0)
            std::memcpy(room, payload, size);
    }

    std::uint8_t* AppendFrameSpace(std::vector<std::uint8_t>& out, char type, std::size_t size)
    {
        const std::size_t at = out.size();
        out.resize(at + c_headerBytes + size);
        std::uint8_t* p = out.data() + at;
        p[0] = static_cast<std::uint8_t>(type);
        for (int i = 0; i < 4; ++i)
            p[1 + i] = static_cast<std::uint8_t>(size >> (24 - 8 * i));
        return p + c_headerBytes;
    }

    std::vector<std::uint8_t> MakeFrame(char type, const std::string& text)
    {
        std::vector<std::uint8_t> out;
        AppendFrame(out, type, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
        return out;
    }

    std::vector<std::uint8_t> MakeAck(std::uint64_t count)
    {
        std::uint8_t bytes[8];
        for (int i = 0; i < 8; ++i)
            bytes[i] = static_cast<std::uint8_t>(count >> (56 - 8 * i));
        std::vector<std::uint8_t> out;
        AppendFrame(out, 'A', bytes, sizeof bytes);
        return out;
    }

    std::uint64_t ReadAck(const Frame& frame)
    {
        if (frame.m_size != 8)
            return 0;
        std::uint64_t count = 0;
        for (std::size_t i = 0; i < frame.m_size; ++i)
            count = (count << 8) | frame.m_data[i];
        return count;
    }

    bool FrameParser::Feed(const std::uint8_t* data, std::size_t size)
    {
        if (m_broken)
            return false;
        // Frames handed out are left behind here: consumed bytes go once all are consumed, or once
        // they outgrow the largest frame, so the buffer never grows with them.
        if (m_read > 0 && (m_read == m_buffer.size() || m_read > c_maxPayload))
        {
            m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(m_read));
            m_read = 0;
        }
        m_buffer.insert(m_buffer.end(), data, data + size);
        return true;
    }

    bool FrameParser::Next(Frame& frame)
    {
        if (m_broken || m_buffer.size() - m_read < c_headerBytes)
            return false;
        const std::uint8_t* p = m_buffer.data() + m_read;
        const std::size_t length = (std::size_t(p[1]) << 24) | (std::size_t(p[2]) << 16) | (std::size_t(p[3]) << 8) | p[4];
        if (length > c_maxPayload)
        {
            m_broken = true;
            return false;
        }
        if (m_buffer.size() - m_read < c_headerBytes + length)
            return false;
        frame.m_type = static_cast<char>(p[0]);
        frame.m_data = p + c_headerBytes;
        frame.m_size = length;
        m_read += c_headerBytes + length;
        return true;
    }

    namespace
    {
        // Word n of every stream: a mix of n alone (the splitmix64 finaliser), so words do not wait
        // for one another and a long fill runs at several bytes a cycle.
        std::uint64_t Word(std::uint64_t n)
        {
            std::uint64_t z = n * 0x9E3779B97F4A7C15ull;
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
            return z ^ (z >> 31);
        }
    }

    // A seed starts its stream at a word index of its own, far from those of nearby seeds: the
    // streams of successive rounds share no run of words that a late or repeated byte could match.
    ByteStream::ByteStream(std::uint64_t seed) : m_next(Word(seed)) {}

    std::uint8_t ByteStream::NextByte()
    {
        if (m_left == 0)
        {
            m_word = Word(m_next++);
            m_left = 8;
        }
        const std::uint8_t b = static_cast<std::uint8_t>(m_word);
        m_word >>= 8;
        --m_left;
        return b;
    }

    void ByteStream::Fill(std::uint8_t* out, std::size_t size)
    {
        std::size_t i = 0;
        for (; i < size && m_left > 0; ++i)
            out[i] = NextByte();
        // Whole words at a time while no partly used word is left: the same bytes, faster.
        const std::size_t words = (size - i) / 8;
        const std::uint64_t base = m_next;
        for (std::size_t w = 0; w < words; ++w)
        {
            const std::uint64_t word = Word(base + w);
            std::memcpy(out + i + 8 * w, &word, 8);
        }
        m_next += words;
        i += 8 * words;
        for (; i < size; ++i)
            out[i] = NextByte();
    }

    std::size_t ByteStream::Check(const std::uint8_t* data, std::size_t size)
    {
        std::uint8_t expected[4096];
        std::size_t good = 0;
        bool matching = true;
        for (std::size_t at = 0; at < size; at += sizeof expected)
        {
            const std::size_t n = std::min(sizeof expected, size - at);
            Fill(expected, n);
            if (!matching)
                continue;
            // The common case in one pass; the byte that differs only when one does.
            if (std::memcmp(expected, data + at, n) == 0)
            {
                good += n;
                continue;
            }
            good += static_cast<std::size_t>(std::mismatch(expected, expected + n, data + at).first - expected);
            matching = false;
        }
        return good;
    }
}

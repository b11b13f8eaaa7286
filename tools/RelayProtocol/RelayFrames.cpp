#include "RelayFrames.h"

#include <algorithm>
#include <cstring>

namespace Relay
{
    void AppendFrame(std::vector<std::uint8_t>& out, char type, const std::uint8_t* payload, std::size_t size)
    {
        out.push_back(static_cast<std::uint8_t>(type));
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(static_cast<std::uint8_t>(size >> shift));
        out.insert(out.end(), payload, payload + size);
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
        if (frame.m_payload.size() != 8)
            return 0;
        std::uint64_t count = 0;
        for (const std::uint8_t b : frame.m_payload)
            count = (count << 8) | b;
        return count;
    }

    bool FrameParser::Feed(const std::uint8_t* data, std::size_t size)
    {
        if (m_broken)
            return false;
        if (m_read > 0 && m_read == m_buffer.size())
        {
            m_buffer.clear();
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
        frame.m_payload.assign(p + c_headerBytes, p + c_headerBytes + length);
        m_read += c_headerBytes + length;
        // Keep the buffer from growing with consumed bytes.
        if (m_read > c_maxPayload)
        {
            m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(m_read));
            m_read = 0;
        }
        return true;
    }

    ByteStream::ByteStream(std::uint64_t seed) : m_state(seed == 0 ? 0x9E3779B97F4A7C15ull : seed) {}

    std::uint8_t ByteStream::NextByte()
    {
        if (m_left == 0)
        {
            m_state ^= m_state >> 12;
            m_state ^= m_state << 25;
            m_state ^= m_state >> 27;
            m_word = m_state * 0x2545F4914F6CDD1Dull;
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
        for (; i + 8 <= size; i += 8)
        {
            m_state ^= m_state >> 12;
            m_state ^= m_state << 25;
            m_state ^= m_state >> 27;
            std::uint64_t word = m_state * 0x2545F4914F6CDD1Dull;
            for (int b = 0; b < 8; ++b, word >>= 8)
                out[i + b] = static_cast<std::uint8_t>(word);
        }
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
            const std::size_t same = static_cast<std::size_t>(
                std::mismatch(expected, expected + n, data + at).first - expected);
            good += same;
            matching = same == n;
        }
        return good;
    }
}

#pragma once
// The stand-ins' own protocol over the relay: the remote peer (tools/RemotePeer) and the stand-in
// media module (tools/RuvirIzediz) exchange frames through the plug-in, which relays them as
// opaque bytes. A frame is a type byte, a 4-byte big-endian payload length and the payload.
//
//   'H' module -> peer  hello: "pid=<pid>;cwd=<folder>;args=<a1> <a2> <a3>"
//   'C' peer -> module  a command (text), one of ModuleCommands.h: "echo", "sink <seed>",
//                       "stream <bytes> <seed> <window>", "blast <bytes> <seed>", "stall",
//                       "exit <code>", "crash", "close", "report"
//   'D' both ways       data
//   'A' both ways       acknowledgement: 8-byte big-endian count of data bytes taken so far
//   'E' module -> peer  the stream asked for is complete
//   'R' module -> peer  report: "sink_bytes=<n>;sink_errors=<n>;echoed=<n>"
//
// Plain C++ without the framework: the stand-in module links it alone. No thread affinity.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Relay
{
    constexpr std::size_t c_headerBytes = 5;
    constexpr std::size_t c_maxPayload = 1024 * 1024;

    // A frame as the parser found it: its payload lies in the parser's buffer, valid until the
    // parser's next Feed.
    struct Frame
    {
        char m_type = 0;
        const std::uint8_t* m_data = nullptr;
        std::size_t m_size = 0;

        std::string Text() const { return std::string(reinterpret_cast<const char*>(m_data), m_size); }
    };

    void AppendFrame(std::vector<std::uint8_t>& out, char type, const std::uint8_t* payload, std::size_t size);
    // Appends a frame header and room for its 'size' bytes of payload, which the caller fills
    // through the pointer returned (valid until 'out' changes again).
    std::uint8_t* AppendFrameSpace(std::vector<std::uint8_t>& out, char type, std::size_t size);
    std::vector<std::uint8_t> MakeFrame(char type, const std::string& text);
    std::vector<std::uint8_t> MakeAck(std::uint64_t count);
    std::uint64_t ReadAck(const Frame& frame);  // 0 for a payload that is not 8 bytes

    // Cuts frames out of a byte stream fed in pieces cut anywhere. A length above c_maxPayload is
    // a broken stream: Feed returns false from then on.
    class FrameParser
    {
    public:
        bool Feed(const std::uint8_t* data, std::size_t size);
        // The next complete frame, without copying its payload; false when none is complete.
        bool Next(Frame& frame);
        bool Broken() const { return m_broken; }

    private:
        std::vector<std::uint8_t> m_buffer;
        std::size_t m_read = 0;
        bool m_broken = false;
    };

    // A reproducible byte stream for a seed: word n of the stream is a fixed mix of the seed's
    // starting index plus n, little-endian; both ends compute the same bytes.
    class ByteStream
    {
    public:
        explicit ByteStream(std::uint64_t seed);
        void Fill(std::uint8_t* out, std::size_t size);
        // The count of leading bytes that match the stream; the stream advances by all of them.
        std::size_t Check(const std::uint8_t* data, std::size_t size);

    private:
        std::uint8_t NextByte();

        std::uint64_t m_next;  // index of the next whole word
        std::uint64_t m_word = 0;
        int m_left = 0;
    };
}

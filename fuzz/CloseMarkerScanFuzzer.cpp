// The media module's close marker found in a TCP stream cut into reads anywhere: the first byte
// sets the read size (1..32 bytes), the rest is the stream. Every byte comes out once, in order:
// what the scan hands on, then the marker where it ended a read, then what it still holds.
#include <cstdlib>
#include <string>

#include "RuvirIzedizControl/CloseMarkerScan.h"
#include "RuvirIzedizControl/MbcTcpTransp.h"

namespace
{
    std::string Text(const Utils::ByteArray& bytes)
    {
        return bytes.IsEmpty() ? std::string() : std::string(reinterpret_cast<const char*>(bytes.GetData()), bytes.Size());
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return -1;
    const std::size_t readSize = data[0] % 32 + 1;
    const std::string stream(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string marker = Text(RuvirIzedizControl::c_TcpTranspCmdDisc);
    RuvirIzedizControl::CloseMarkerScan scan;
    std::string out;
    std::size_t taken = 0;
    bool ended = false;
    while (taken < stream.size() && !ended)
    {
        const std::size_t n = std::min(readSize, stream.size() - taken);
        const RuvirIzedizControl::CloseMarkerScan::Result result =
            scan.Read(Utils::ByteArray(stream.data() + taken, n));
        taken += n;
        out += Text(result.m_data);
        if (result.m_marker)
        {
            out += marker;
            ended = true;
        }
    }
    out += Text(scan.TakeHeld());
    if (out != stream.substr(0, taken))
        std::abort();
    return 0;
}

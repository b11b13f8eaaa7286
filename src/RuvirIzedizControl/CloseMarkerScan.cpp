#include "RuvirIzedizControl/CloseMarkerScan.h"

#include <algorithm>
#include <cstring>

#include "RuvirIzedizControl/MbcTcpTransp.h"

namespace RuvirIzedizControl
{
    namespace
    {
        // Whether the 'n' bytes before 'end' are the marker's first 'n' bytes (the first byte is
        // looked at before the call: most ends of a read are not the marker's start).
        bool EndsWithMarkerStart(const Platform::byte* end, std::size_t n)
        {
            const Platform::byte* marker = c_TcpTranspCmdDisc.GetData();
            return end[-static_cast<std::ptrdiff_t>(n)] == marker[0] && std::memcmp(end - n, marker, n) == 0;
        }
    }

    CloseMarkerScan::Result CloseMarkerScan::Read(const Utils::ByteArray& chunk)
    {
        Utils::ByteArray bytes = chunk;
        if (!m_held.IsEmpty())
        {
            bytes = Utils::ByteArray(m_held.GetData(), m_held.Size(), m_held.Size() + chunk.Size());
            if (!chunk.IsEmpty())
                bytes.Append(chunk, false);
            m_held = Utils::ByteArray();
        }
        Result result;
        const std::size_t size = bytes.Size();
        const std::size_t marker = c_TcpTranspCmdDisc.Size();
        const Platform::byte* end = size == 0 ? nullptr : bytes.GetData() + size;  // a null read has no bytes
        if (size >= marker && EndsWithMarkerStart(end, marker))
        {
            result.m_marker = true;
            if (size > marker)
                result.m_data = bytes.Slice(0, size - marker);
            return result;
        }
        // The longest end of the read that the marker could go on from.
        std::size_t held = std::min(size, marker - 1);
        while (held > 0 && !EndsWithMarkerStart(end, held))
            --held;
        if (held > 0)
            m_held = Utils::ByteArray(bytes.GetData() + size - held, held);
        if (held == size)
            return result;
        result.m_data = held == 0 ? bytes : bytes.Slice(0, size - held);
        return result;
    }

    Utils::ByteArray CloseMarkerScan::TakeHeld()
    {
        Utils::ByteArray held;
        std::swap(held, m_held);
        return held;
    }
}

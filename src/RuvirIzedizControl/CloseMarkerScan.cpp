#include "RuvirIzedizControl/CloseMarkerScan.h"

#include <algorithm>
#include <cstring>

#include "RuvirIzedizControl/MbcTcpTransp.h"

namespace RuvirIzedizControl
{
    namespace
    {
        // Whether the last 'n' bytes of 'bytes' are the marker's first 'n' bytes.
        bool EndsWithMarkerStart(const Utils::ByteArray& bytes, std::size_t n)
        {
            return std::memcmp(bytes.GetData() + bytes.Size() - n, c_TcpTranspCmdDisc.GetData(), n) == 0;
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
        if (size >= marker && EndsWithMarkerStart(bytes, marker))
        {
            result.m_marker = true;
            if (size > marker)
                result.m_data = bytes.Slice(0, size - marker);
            return result;
        }
        // The longest end of the read that the marker could go on from.
        std::size_t held = std::min(size, marker - 1);
        while (held > 0 && !EndsWithMarkerStart(bytes, held))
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

#pragma once
// RuvirIzedizControl::CloseMarkerScan: finds the close marker (c_TcpTranspCmdDisc) in the reads of
// one TCP connection wherever the reads cut it: a read that is the marker, a read that ends with
// it after data, or the marker split over the end of one read and the whole of the next. The
// marker followed by more bytes in the same read is data. Bytes at the end of a read that may
// begin the marker are held back until the next read tells (or the owner lets them go as data,
// TakeHeld); at most the marker's length less one byte is held.
//
// Plain value; used on its owner's thread.

#include <cstddef>

#include "Utils/ByteArray.h"

namespace RuvirIzedizControl
{
    class CloseMarkerScan
    {
    public:
        struct Result
        {
            Utils::ByteArray m_data;  // to hand on now, in order (empty when none)
            bool m_marker = false;    // the marker ended this read, right after m_data
        };

        // One read (any size, empty too) together with what was held back before it.
        Result Read(const Utils::ByteArray& chunk);
        // The bytes held back, now data after all; nothing is held any more.
        Utils::ByteArray TakeHeld();
        bool Holding() const { return !m_held.IsEmpty(); }

    private:
        Utils::ByteArray m_held;  // a copy of its own
    };
}

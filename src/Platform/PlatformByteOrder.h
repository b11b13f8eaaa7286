/*
 * Reverses bytes by shifting and masking: 0x11223344 becomes 0x44332211 and 0x1122 becomes 0x2211;
 * a second call restores the value.
 */
#pragma once
// Byte-order reversal of 32-bit and 16-bit values.

namespace Platform
{
    constexpr unsigned int RevertBytesInDword(unsigned int v)
    {
        return ((v & 0xFFu) << 24) | ((v & 0xFF00u) << 8) | ((v >> 8) & 0xFF00u) | (v >> 24);
    }

    constexpr unsigned short RevertBytesInWord(unsigned short v)
    {
        return static_cast<unsigned short>(((v & 0xFFu) << 8) | (v >> 8));
    }
}

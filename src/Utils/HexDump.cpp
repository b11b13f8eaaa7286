/*
 * Turns bytes into spaced hexadecimal text and back. The other dump overloads end in the pointer
 * version, which replaces the content of the caller's string.
 */
#include "Utils/HexDump.h"

#include "ESS/ErrorsSubsystem.h"
#include "Utils/IntToString.h"

namespace Utils
{
    void DumpToHexString(const void* pData, std::size_t size, std::string& out, std::size_t maxBytes,
                         const std::string& cutSuffix)
    {
        // Checked before the size, so null is fatal even for zero bytes.
        ESS_ASSERT(pData != 0);
        out.clear();
        if (size == 0)
            return;

        // A limit equal to the size cuts nothing and adds no suffix.
        const bool cut = maxBytes != 0 && maxBytes < size;
        const std::size_t shown = cut ? maxBytes : size;
        const auto* p = static_cast<const Platform::byte*>(pData);

        out.reserve(shown * 3 + (cut ? cutSuffix.size() + 1 : 0));
        for (std::size_t i = 0; i < shown; ++i)
        {
            if (i != 0)
                out.push_back(' ');
            // High half first: 0x1b gives '1', then 'b'.
            out.push_back(Utils::c_lowerHexDigits[p[i] >> 4]);
            out.push_back(Utils::c_lowerHexDigits[p[i] & 0xF]);
        }
        if (cut)
        {
            out.push_back(' ');
            out += cutSuffix;
        }
    }

    std::string DumpToHexString(const void* pData, std::size_t size, std::size_t maxBytes)
    {
        std::string out;
        DumpToHexString(pData, size, out, maxBytes, "(...)");
        return out;
    }

    void DumpToHexString(const std::vector<Platform::byte>& bytes, std::string& out)
    {
        // An empty vector's data() may be null, which the pointer version refuses, so the empty
        // case ends here.
        out.clear();
        if (bytes.empty())
            return;
        DumpToHexString(bytes.data(), bytes.size(), out, 0, "(...)");
    }

    std::string DumpToHexString(const std::vector<Platform::byte>& bytes)
    {
        return DumpToHexString(&bytes.at(0), bytes.size(), 0);
    }

    std::vector<Platform::byte> HexDumpToVector(const std::string& s)
    {
        std::vector<Platform::byte> res;
        std::size_t pos = 0;
        while (pos < s.size())
        {
            const std::string subs = s.substr(pos, 2);
            // An odd digit at the end, as in "0a 1", leaves one character here and is fatal.
            ESS_ASSERT(subs.size() == 2);
            unsigned int val = 0;
            ESS_ASSERT(HexStringToInt(subs, val, false));
            res.push_back(static_cast<Platform::byte>(val));
            pos += 2;
            // Text ending in a digit pair stops here; a trailing blank is skipped below and the
            // loop condition then ends it.
            if (pos >= s.size())
                break;
            ESS_ASSERT(s.at(pos) == ' ');
            ++pos;
        }
        return res;
    }
}

/*
 * Judges a host's entry table without changing it. Both IsValid overloads pass their four function
 * members and their own texts to one template, Check, which stops at the first fault in null
 * pointer or size and then looks at the functions. The marker word of a longer table only adds a
 * note and never decides the result.
 */
#include "VMware/Client/Halbern/WtsCheck.h"

#include <cstdint>
#include <cstring>

#include <fmt/format.h>

namespace libVMware
{
    namespace
    {
        struct Texts
        {
            const char* nullTable;
            const char* tooSmall;
            const char* markerNote;
        };

        // Each markerNote must keep two placeholders in this order: the word in hexadecimal, then
        // either nothing or "not ". The format is picked at run time, so the compiler does not
        // check it.
        const Texts c_plain{"empty pointer", "cbSize less than required",
                            ", has magic number '{:#x}' that is {}expected"};
        const Texts c_ex{"empty ex pointer", "cbSize less than required for ex",
                         ", ex has magic number '{:#x}' that is {}expected"};

        // Reads the four bytes right behind the standard table, so it may be called only for a
        // table that declares more than the standard size. memcpy avoids any demand on alignment.
        std::uint32_t MarkerWord(const void* table)
        {
            std::uint32_t word = 0;
            std::memcpy(&word, static_cast<const unsigned char*>(table) + CHANNEL_ENTRY_POINTS_SIZE, sizeof(word));
            return word;
        }

        template<class TTable, class... TFns>
        WtsCheckRes Check(const TTable* table, const Texts& texts, TFns TTable::*... fns)
        {
            WtsCheckRes res;
            if (table == nullptr)
            {
                res.error = texts.nullTable;
                return res;
            }
            if (table->cbSize < CHANNEL_ENTRY_POINTS_SIZE)
            {
                res.error = texts.tooSmall;
                return res;
            }
            // Smaller sizes have already returned, so "different" means "larger" here.
            if (table->cbSize != CHANNEL_ENTRY_POINTS_SIZE)
            {
                const std::uint32_t word = MarkerWord(table);
                res.note = fmt::format(fmt::runtime(texts.markerNote), word,
                                       word == CHANNEL_ENTRY_POINTS_MARKER ? "" : "not ");
            }
            // Expands to one null test per member passed in, joined by &&; a single null pointer
            // makes the result false.
            const bool allSet = ((table->*fns != nullptr) && ...);
            res.ok = allSet;
            if (!allSet)
                res.error = "empty pointer";
            return res;
        }
    }

    std::string WtsCheckRes::ToString() const
    {
        // The parentheses make the note follow both outcomes. A good longer table with the word 1
        // gives "ok, has magic number '0x1' that is not expected".
        return (ok ? std::string("ok") : fmt::format("failed '{}'", error)) + note;
    }

    WtsCheckRes IsValid(const CHANNEL_ENTRY_POINTS* table)
    {
        return Check(table, c_plain, &CHANNEL_ENTRY_POINTS::pVirtualChannelInit,
                     &CHANNEL_ENTRY_POINTS::pVirtualChannelOpen, &CHANNEL_ENTRY_POINTS::pVirtualChannelClose,
                     &CHANNEL_ENTRY_POINTS::pVirtualChannelWrite);
    }

    WtsCheckRes IsValid(const CHANNEL_ENTRY_POINTS_EX* table)
    {
        return Check(table, c_ex, &CHANNEL_ENTRY_POINTS_EX::pVirtualChannelInitEx,
                     &CHANNEL_ENTRY_POINTS_EX::pVirtualChannelOpenEx, &CHANNEL_ENTRY_POINTS_EX::pVirtualChannelCloseEx,
                     &CHANNEL_ENTRY_POINTS_EX::pVirtualChannelWriteEx);
    }
}

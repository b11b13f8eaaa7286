#include "Utils/JsonFixUtf16.h"

#include "Utils/DelayInit.h"

#include <algorithm>
#include <atomic>
#include <exception>

#include <QString>
#include <QTextCodec>
#include <fmt/format.h>

#include "ESS/ErrorsSubsystem.h"
#include "Utils/AtomicInt.h"
#include "Utils/JsonEscapeReader.h"

namespace Utils
{
    namespace
    {
        std::atomic<QTextCodec*> g_pCodec{nullptr};
        AtomicInt g_seqConverted(0);
        AtomicInt g_exceptions(0);

        constexpr int c_escapeLength = 6;  // backslash, "u", four hex digits

        int HexDigit(wchar_t c)
        {
            if (c >= L'0' && c <= L'9') return c - L'0';
            if (c >= L'a' && c <= L'f') return c - L'a' + 10;
            if (c >= L'A' && c <= L'F') return c - L'A' + 10;
            return -1;
        }

        bool IsUnicodeEscape(const wchar_t* p, const wchar_t* end)
        {
            return end - p >= 2 && p[0] == L'\\' && p[1] == L'u';
        }

        // The UTF-16 unit of a complete escape at p, or -1 when it is short or has a bad digit.
        long UnitOf(const wchar_t* p, const wchar_t* end)
        {
            if (end - p < c_escapeLength) return -1;
            long unit = 0;
            for (int i = 2; i < c_escapeLength; ++i)
            {
                const int digit = HexDigit(p[i]);
                if (digit < 0) return -1;
                unit = (unit << 4) | digit;
            }
            return unit;
        }

        // The run of directly consecutive escapes at 'at': how many decode, and whether it ends on
        // an escape that does not (short or with a bad digit).
        struct EscapeRun
        {
            std::size_t good = 0;
            bool endsOnBadEscape = false;
        };

        EscapeRun MeasureRun(const wchar_t* at, const wchar_t* end)
        {
            EscapeRun run;
            for (const wchar_t* p = at; IsUnicodeEscape(p, end); p += c_escapeLength)
            {
                if (UnitOf(p, end) < 0)
                {
                    run.endsOnBadEscape = true;
                    break;
                }
                ++run.good;
            }
            return run;
        }

        wchar_t UnitAt(const wchar_t* at, std::size_t index)
        {
            const wchar_t* p = at + index * c_escapeLength;
            return static_cast<wchar_t>(UnitOf(p, p + c_escapeLength));
        }

        // The 'count' good escapes at 'at' decoded as one UTF-16 sequence.
        std::wstring Utf16ToUtf32(const wchar_t* at, std::size_t count)
        {
            std::string bytes;  // low byte first
            bytes.reserve(count * 2);
            for (std::size_t i = 0; i < count; ++i)
            {
                const unsigned unit = static_cast<unsigned>(UnitAt(at, i));
                bytes += static_cast<char>(unit & 0xFF);
                bytes += static_cast<char>(unit >> 8);
            }
            QTextCodec* codec = g_pCodec.load(std::memory_order_acquire);
            ESS_ASSERT(codec);
            return codec->toUnicode(bytes.data(), static_cast<int>(bytes.size())).toStdWString();
        }

        std::size_t Consumed(std::size_t escapes)
        {
            return escapes * static_cast<std::size_t>(c_escapeLength);
        }

        // The hook: joins the run of "\u" escapes at 'at' (see JsonFixUtf16HookFn).
        //
        // A run that ends on an escape it cannot decode fails for every escape of it: each one
        // offered in turn would fail on that same escape. So the good escapes before the bad one
        // are decoded here one by one, as the reader would, each counted as a failure, and the
        // bad one is offered next, fails alone and is left to the reader. Every escape is thus
        // looked at a bounded number of times, and a failure copies nothing.
        std::size_t JsonFixUtf16(std::wstring& out, const wchar_t* at, const wchar_t* end)
        {
            try
            {
                const EscapeRun run = MeasureRun(at, end);
                if (run.endsOnBadEscape || run.good == 0)
                {
                    g_exceptions.FetchAdd(static_cast<int>(std::max<std::size_t>(run.good, 1)));
                    for (std::size_t i = 0; i < run.good; ++i) out += UnitAt(at, i);
                    return Consumed(run.good);
                }
                if (run.good == 1) return 0;  // a single escape is the reader's

                out += Utf16ToUtf32(at, run.good);
                g_seqConverted.FetchAdd(1);
                return Consumed(run.good);
            }
            catch (const std::exception&)
            {
                g_exceptions.FetchAdd(1);
                return 0;
            }
        }
    }

    void InitJsonFixUtf16()
    {
        QTextCodec* codec = QTextCodec::codecForName("UTF-16");
        g_pCodec.store(codec, std::memory_order_release);
        ESS_ASSERT(g_pCodec != 0);
        SetJsonFixUtf16Hook(&JsonFixUtf16);
    }

    namespace detail
    {
        // Installs the hook at start-up (priority 0).
        const bool g_fixUtf16Registered = (DelayInitHost::Inst().Register(&InitJsonFixUtf16, 0), true);

        // Called by the JSON reader on every read: a call into this file that no optimiser may
        // drop, so the registration above is linked into every program that reads JSON.
        bool JsonFixUtf16Registered()
        {
            return g_fixUtf16Registered;
        }
    }

    std::string GetJsonFixUtf16Stats()
    {
        return fmt::format("seq converted {}, exceptions {}", g_seqConverted.AtomicLoad(), g_exceptions.AtomicLoad());
    }
}

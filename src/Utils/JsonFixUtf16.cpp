#include "Utils/JsonFixUtf16.h"

#include "Utils/DelayInit.h"

#include <atomic>
#include <exception>

#include <QString>
#include <QTextCodec>
#include <fmt/format.h>
#include <fmt/xchar.h>

#include "ESS/ErrorsSubsystem.h"
#include "Utils/AtomicInt.h"
#include "Utils/JsonEscapeReader.h"

namespace Utils
{
    namespace
    {
        ESS_TYPEDEF(JsonBadInput);

        std::atomic<QTextCodec*> g_pCodec{nullptr};
        AtomicInt g_seqConverted(0);
        AtomicInt g_exceptions(0);

        constexpr std::ptrdiff_t c_escapeLength = 6;  // backslash, "u", four hex digits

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

        // Appends the UTF-16 units of the run of escapes at 'at' to 'bytes' (low byte first);
        // returns how many escapes the run holds.
        int GatherRun(const wchar_t* at, const wchar_t* end, std::string& bytes)
        {
            int count = 0;
            for (const wchar_t* p = at; IsUnicodeEscape(p, end); p += c_escapeLength)
            {
                if (end - p < c_escapeLength) ESS_THROW(JsonBadInput, "Not enough chars in '\\u' sequence!");
                unsigned unit = 0;
                for (int i = 2; i < c_escapeLength; ++i)
                {
                    const int digit = HexDigit(p[i]);
                    if (digit < 0) ESS_THROW(JsonBadInput, fmt::format(L"Bad hex char '{}'", p[i]));
                    unit = (unit << 4) | static_cast<unsigned>(digit);
                }
                bytes += static_cast<char>(unit & 0xFF);
                bytes += static_cast<char>(unit >> 8);
                ++count;
            }
            return count;
        }

        std::wstring Utf16ToUtf32(const std::string& input)
        {
            ESS_ASSERT((input.size() % 2) == 0);
            ESS_ASSERT(g_pCodec);
            return g_pCodec.load(std::memory_order_acquire)->toUnicode(input.data(), static_cast<int>(input.size())).toStdWString();
        }

        // The hook: joins the run of "\u" escapes at 'at' (see JsonFixUtf16HookFn).
        std::size_t JsonFixUtf16(std::wstring& out, const wchar_t* at, const wchar_t* end)
        {
            try
            {
                std::string bytes;
                int count = 0;
                try
                {
                    count = GatherRun(at, end, bytes);
                    if (count == 0) ESS_THROW(JsonBadInput, "Unable to convert even one '\\uXXXX' token");
                }
                catch (const ESS::BaseException& e)
                {
                    ESS_THROW(JsonBadInput, fmt::format(L"Error '{}' for input '{}'", e.getTextMessage(),
                                                        std::wstring(at, end)));
                }
                if (count == 1) return 0;  // a single escape is the reader's

                out += Utf16ToUtf32(bytes);
                g_seqConverted.FetchAdd(1);
                return static_cast<std::size_t>(c_escapeLength * count);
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
        g_pCodec.store(QTextCodec::codecForName("UTF-16"), std::memory_order_release);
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

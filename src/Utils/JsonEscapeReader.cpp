#include "Utils/JsonEscapeReader.h"

#include <atomic>

#include "ESS/ErrorsSubsystem.h"

namespace Utils
{
    namespace
    {
        std::atomic<JsonFixUtf16HookFn> g_fixUtf16Hook{nullptr};

        unsigned HexToNum(wchar_t c)
        {
            if (c >= L'0' && c <= L'9') return static_cast<unsigned>(c - L'0');
            if (c >= L'a' && c <= L'f') return static_cast<unsigned>(c - L'a' + 10);
            if (c >= L'A' && c <= L'F') return static_cast<unsigned>(c - L'A' + 10);
            return 0;
        }

        // Value of 'count' hex digits starting at p, first digit highest.
        wchar_t HexValue(const wchar_t* p, int count)
        {
            unsigned value = 0;
            for (int i = 0; i < count; ++i) value = (value << 4) | HexToNum(p[i]);
            return static_cast<wchar_t>(value);
        }

        void AppendUnicodeEscape(std::wstring& out, const wchar_t*& it, const wchar_t* end)
        {
            if (JsonFixUtf16HookFn hook = g_fixUtf16Hook.load(std::memory_order_acquire))
            {
                const wchar_t* const at = it - 1;
                const std::size_t consumed = hook(out, at, end);
                if (consumed > 0)
                {
                    // Less than 2 would move 'it' backwards. A hook that took two escapes returns
                    // 12, so 'it' goes 10 on, from the first "u" to the last digit of the second
                    // escape.
                    ESS_ASSERT(consumed >= 2 && consumed <= static_cast<std::size_t>(end - at));
                    it += consumed - 2;  // onto the last consumed character
                    return;
                }
            }
            if (end - it < 5) return;
            out += HexValue(it + 1, 4);
            it += 4;
        }
    }

    void SetJsonFixUtf16Hook(JsonFixUtf16HookFn hook)
    {
        // The release pairs with the acquire loads: a thread that sees the hook also sees what was
        // written before it was set.
        g_fixUtf16Hook.store(hook, std::memory_order_release);
    }

    JsonFixUtf16HookFn GetJsonFixUtf16Hook()
    {
        return g_fixUtf16Hook.load(std::memory_order_acquire);
    }

    void AppendEscCharAndIncrIter(std::wstring& out, const wchar_t*& it, const wchar_t* end)
    {
        switch (*it)
        {
        case L'"': out += L'"'; break;
        case L'/': out += L'/'; break;
        case L'\\': out += L'\\'; break;
        case L'b': out += L'\b'; break;
        case L'f': out += L'\f'; break;
        case L'n': out += L'\n'; break;
        case L'r': out += L'\r'; break;
        case L't': out += L'\t'; break;
        case L'x':
            if (end - it >= 3)
            {
                out += HexValue(it + 1, 2);
                it += 2;
            }
            break;
        case L'u': AppendUnicodeEscape(out, it, end); break;
        default: break;  // the backslash and the letter vanish
        }
    }

    std::wstring SubstituteEscChars(const wchar_t* begin, const wchar_t* end)
    {
        if (end - begin < 2) return std::wstring(begin, end);

        std::wstring result;
        result.reserve(static_cast<std::size_t>(end - begin));

        // Leaves out the last character, so a letter always follows a backslash found by the loop;
        // a lone backslash at the end is copied as it is.
        const wchar_t* const endMinus1 = end - 1;
        const wchar_t* chunk = begin;
        for (const wchar_t* i = begin; i < endMinus1; ++i)
        {
            if (*i != L'\\') continue;
            result.append(chunk, i);
            ++i;  // onto the escape letter
            AppendEscCharAndIncrIter(result, i, end);
            chunk = i + 1;
        }
        result.append(chunk, end);
        return result;
    }
}

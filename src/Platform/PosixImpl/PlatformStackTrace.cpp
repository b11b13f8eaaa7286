/*
 * Turns the current call stack into numbered, readable lines and converts between typeid names and
 * scoped C++ names. GetStackTrace captures raw frames, drops leading sanitizer frames and passes
 * each symbol line through demangle, which first cuts out the mangled symbol. A line or name that
 * can't be decoded is kept as it came, so a trace line is never lost. FormatTypeidName and
 * MakeEnumTypeid are independent of the trace: the first reads length-prefixed names, the second
 * builds them.
 */
#include "Platform/PlatformStackTrace.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cxxabi.h>
#include <execinfo.h>
#include <sstream>
#include <string>
#include <typeinfo>

#include "Utils/FuncRAII.h"

Platform::IStackTraceHook* Platform::g_pStackTraceHook = nullptr;

namespace
{
    bool IsHexDigits(const std::string& text, std::size_t begin, std::size_t end)
    {
        // An empty range is refused, so "[0x]" and "+0x)" don't pass as numbers.
        if (begin >= end)
            return false;
        for (std::size_t i = begin; i < end; ++i)
            if (!std::isxdigit(static_cast<unsigned char>(text[i])))
                return false;
        return true;
    }

    // The symbol of one glibc symbol line "module(symbol+0xoffset) [0xaddress]", blanks allowed
    // before the "["; false for any other form. Plain string work on purpose: no regular
    // expression object, of Qt or of the standard library, is made or kept, so a fatal assertion
    // from a static destructor, after Qt's own statics are gone, still gets a readable trace.
    bool BacktraceSymbol(const std::string& line, std::string& symbol)
    {
        // The line is parsed from its end, because a module path may itself hold brackets or
        // parentheses. For "./app(_Z3foov+0x1a) [0x4005d4]" the steps find "[", then ")", then
        // "1a", then "+0x", then "(", and leave "_Z3foov".
        const std::size_t open = line.rfind('[');
        if (open == std::string::npos || line.size() < open + 4 || line.compare(open, 3, "[0x") != 0 ||
            line.back() != ']' || !IsHexDigits(line, open + 3, line.size() - 1))
            return false;
        std::size_t close = open;
        while (close > 0 && std::isspace(static_cast<unsigned char>(line[close - 1])))
            --close;
        if (close == 0 || line[close - 1] != ')')
            return false;
        const std::size_t offsetEnd = close - 1;
        std::size_t offsetBegin = offsetEnd;
        // The scan stops by itself at the "x" of "0x", which is no hex digit.
        while (offsetBegin > 0 && std::isxdigit(static_cast<unsigned char>(line[offsetBegin - 1])))
            --offsetBegin;
        if (offsetBegin == offsetEnd || offsetBegin < 3 || line.compare(offsetBegin - 3, 3, "+0x") != 0)
            return false;
        const std::size_t plus = offsetBegin - 3;
        const std::size_t paren = plus == 0 ? std::string::npos : line.rfind('(', plus - 1);
        // A frame without a symbol, such as "./app(+0x1a) [0x4005d4]", has nothing between "(" and
        // "+" and is refused, so demangle keeps the whole line with its module and offset.
        if (paren == std::string::npos || paren + 1 >= plus)
            return false;
        symbol = line.substr(paren + 1, plus - paren - 1);
        return true;
    }

    constexpr int c_maxFrames = 32;
    // Extra frames captured on top of c_maxFrames, so a trace that loses two sanitizer frames can
    // still show 32 of its own.
    constexpr int c_maxSkipped = 2;

    // Length-prefixed components at the start of 'text'; stops at the first malformed one.
    bool ReadComponent(const std::string& text, std::size_t& pos, std::string& component)
    {
        // For "3Foo3Bar" at pos 0 the digits end at 1, the length is 3, the component is "Foo" and
        // pos moves to 4, where the next call reads "Bar". On false pos is left unchanged, so the
        // caller can still use the text from there.
        std::size_t digitsEnd = pos;
        while (digitsEnd < text.size() && text[digitsEnd] >= '0' && text[digitsEnd] <= '9')
            ++digitsEnd;
        if (digitsEnd == pos)
            return false;
        std::size_t n = 0;
        for (std::size_t i = pos; i < digitsEnd; ++i)
            n = n * 10 + static_cast<std::size_t>(text[i] - '0');
        if (n == 0)
            return false;
        component = text.substr(digitsEnd, n);
        // A length that runs past the text is cut to what is there: "9Foo" gives "Foo" and leaves
        // pos at the end.
        pos = std::min(text.size(), digitsEnd + n);
        return true;
    }

    bool IsSanitizerFrame(const char* line)
    {
        const std::string s = line;
        return s.find("libasan.so") != std::string::npos || s.find("libtsan.so") != std::string::npos ||
               s.find("libubsan.so") != std::string::npos;
    }

    bool WholeName(const std::string& name, std::string& out)
    {
        // Compared with the compiler's own typeid names, so the long mangled form of std::string
        // needn't be spelled out here.
        if (name == typeid(int).name())
            out = "int";
        else if (name == typeid(bool).name())
            out = "bool";
        else if (name == typeid(std::string).name())
            out = "std::string";
        else
            return false;
        return true;
    }
}

std::string Platform::detail::demangle(const char* line)
{
    std::string candidate = line;
    std::string symbol;
    if (BacktraceSymbol(candidate, symbol))
        candidate = symbol;

    size_t length = 1024;
    // __cxa_demangle requires a buffer from malloc, since it may reallocate it. On failure it
    // returns null and the buffer remains ours to free.
    char* buffer = static_cast<char*>(std::malloc(length));
    int status = 0;
    char* result = abi::__cxa_demangle(candidate.c_str(), buffer, &length, &status);
    if (result != nullptr)
        buffer = result;  // the demangler may have enlarged it
    // Made only after buffer has its final value: the lambda copies the pointer, and an earlier
    // copy could name a block the demangler has already reallocated.
    Utils::FuncRAII release([buffer]() { std::free(buffer); });
    if (result == nullptr || status != 0)
        return candidate;
    return result;
}

void Platform::GetStackTrace(std::string& out)
{
    out.clear();
    void* frames[c_maxFrames + c_maxSkipped];
    const int count = ::backtrace(frames, c_maxFrames + c_maxSkipped);
    if (count <= 0)
        return;
    char** symbols = ::backtrace_symbols(frames, count);
    if (symbols == nullptr)
        return;
    // backtrace_symbols returns one malloc block holding both the array and its strings, so a
    // single free releases everything and the strings must not be freed singly.
    Utils::FuncRAII release([symbols]() { std::free(symbols); });
    // A sanitizer's interceptor of backtrace() is not ours: our trace starts at our own frame.
    int first = 0;
    // The bound count - 1 keeps at least one frame, even if each captured one belongs to a
    // sanitizer.
    while (first < c_maxSkipped && first < count - 1 && IsSanitizerFrame(symbols[first]))
        ++first;
    // With 34 frames captured, none skipped gives frames 0 to 31 and two skipped gives 2 to 33;
    // the printed numbers start at 0 either way.
    const int last = std::min(count, first + c_maxFrames);
    std::ostringstream s;
    for (int i = first; i < last; ++i)
        s << (i - first) << ' ' << detail::demangle(symbols[i]) << '\n';
    out = s.str();
}

std::string Platform::GetStackTrace()
{
    std::string s;
    GetStackTrace(s);
    return s;
}

std::string Platform::FormatTypeidName(const char* name)
{
    std::string text = name;
    std::string result;
    // Must come before the prefixes are stripped: the name of std::string can itself begin with
    // "N" and end with "E" and would be taken apart as a nested name.
    if (WholeName(text, result))
        return result;

    bool pointer = false;
    if (!text.empty() && text.front() == 'P')
    {
        // "PN3Foo3BarE" loses its "P" here and its "N" and "E" below; the loop then joins "Foo"
        // and "Bar", and the result is "Foo::Bar*".
        pointer = true;
        text.erase(0, 1);
    }
    if (text.size() >= 2 && text.front() == 'N' && text.back() == 'E')
        text = text.substr(1, text.size() - 2);

    std::size_t pos = 0;
    bool any = false;
    std::string component;
    while (ReadComponent(text, pos, component))
    {
        if (!result.empty())
            result += "::";
        result += component;
        any = true;
    }
    if (!any)
    {
        const std::string rest = text.substr(pos);
        std::string whole;
        return WholeName(rest, whole) ? whole : rest;
    }
    if (pointer)
        result += "*";
    return result;
}

std::string Platform::MakeEnumTypeid(const std::string& scope, const std::string& name)
{
    // Scope "A::B" with name "Color" gives "N1A1B5ColorE", which FormatTypeidName turns back into
    // "A::B::Color".
    std::string result = "N";
    std::size_t start = 0;
    while (start <= scope.size())
    {
        std::size_t end = scope.find("::", start);
        if (end == std::string::npos)
            end = scope.size();
        const std::string piece = scope.substr(start, end - start);
        // Empty pieces, from an empty scope or a leading "::", are left out: a zero length would
        // make ReadComponent stop there.
        if (!piece.empty())
            result += std::to_string(piece.size()) + piece;
        // After the last piece end is scope.size(), so start passes the size and the loop ends.
        start = end + 2;
    }
    result += std::to_string(name.size()) + name;
    return result + "E";
}

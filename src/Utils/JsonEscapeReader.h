#pragma once
// Decoding of the escapes in the content of a JSON string literal, and the process-wide hook
// that may take over each "\u" escape (installed at start-up by Utils/JsonFixUtf16.h to join
// runs of escapes as UTF-16).
//
// Contract:
//  - The hook is empty when the program is loaded; it is set once at start-up and then only
//    read. Setting and reading it are atomic, so any thread may read JSON meanwhile.
//  - Decoding never fails: an unknown escape letter vanishes with its backslash, a short "\u"
//    or "\x" escape appends nothing, a non-hex digit counts as 0.

#include <cstddef>
#include <string>

namespace Utils
{
    // Offered every "\u" escape: 'at' points to the backslash, 'end' to the end of the
    // literal's content. Returns 0 to leave the escape to the reader, or the number of
    // characters it consumed from the backslash on after appending their decoding to 'out'.
    using JsonFixUtf16HookFn = std::size_t (*)(std::wstring& out, const wchar_t* at, const wchar_t* end);

    void SetJsonFixUtf16Hook(JsonFixUtf16HookFn hook);
    JsonFixUtf16HookFn GetJsonFixUtf16Hook();

    // Appends the decoding of one escape. 'it' points to the letter after the backslash and is
    // left on the last character consumed.
    void AppendEscCharAndIncrIter(std::wstring& out, const wchar_t*& it, const wchar_t* end);

    // The content of a string literal (between its quotes) with every escape decoded.
    std::wstring SubstituteEscChars(const wchar_t* begin, const wchar_t* end);
}

#pragma once
// Joining of "\u" escapes as UTF-16 while JSON text is read: a run of directly consecutive
// "\uXXXX" escapes is decoded as one UTF-16 sequence, so a surrogate pair becomes one
// character. A single escape stays with the reader's own decoding (Utils/JsonEscapeReader.h).
// A run that ends on an escape that cannot be decoded (short, or a bad hex digit) is decoded
// escape by escape exactly as the reader would; each of its escapes counts as one failure, which
// is never reported to the reader. The work is linear in the length of the text.
//
// Contract:
//  - InitJsonFixUtf16() is the delayed initialiser (priority 0): it finds the "UTF-16" text
//    codec (fatal "g_pCodec != 0" when there is none) and installs the hook for the rest of the
//    process. Calling it again changes nothing.
//  - JSON read before it runs decodes every escape by itself.
//  - Any thread may read JSON once the hook is installed; the counters are atomic.

#include <string>

namespace Utils
{
    void InitJsonFixUtf16();

    // "seq converted {}, exceptions {}": runs joined so far, and hook calls that failed.
    std::string GetJsonFixUtf16Stats();

    namespace detail
    {
        bool JsonFixUtf16Registered();  // the reader's link to the registration
    }
}

#pragma once
// The one process-wide translation hook of user-visible texts. Without a hook a text is only
// decoded from UTF-8 and its count placeholders ("%n", "%Ln") filled in. Any thread; a recursive
// mutex is held while the hook runs, so a hook may translate again on its own thread.

#include <string>

#include <boost/function.hpp>

namespace Platform
{
    using TranslationHook = boost::function<std::wstring (char const*, char const*, char const*, int)>;

    // Replaces the hook; an empty one restores the built-in path.
    void SetTranslation(const TranslationHook& hook);

    // context, source text (UTF-8), disambiguation, count (-1: none).
    std::wstring Translate(char const* context, char const* source, char const* disambiguation, int n);

    // Translate in the context "Platform".
    std::wstring tr(char const* source, char const* disambiguation = nullptr, int n = -1);
}

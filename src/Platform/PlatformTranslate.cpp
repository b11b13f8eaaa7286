/*
 * Yields user-visible wide text, either from the installed hook or by decoding the source and
 * filling in the count; the hook is set and called under one mutex.
 */
#include "Platform/PlatformTranslate.h"

#include <mutex>

#include <boost/algorithm/string/replace.hpp>

#include "Utils/LexicalCast.h"
#include "Utils/StringUtils.h"

namespace
{
    std::recursive_mutex g_translateMutex;
    Platform::TranslationHook g_hook;  // guarded by g_translateMutex
}

void Platform::SetTranslation(const TranslationHook& hook)
{
    // Blocks while another thread is inside the hook, so a replaced hook is not still running
    // there afterwards.
    std::lock_guard<std::recursive_mutex> lock(g_translateMutex);
    g_hook = hook;
}

std::wstring Platform::Translate(char const* context, char const* source, char const* disambiguation, int n)
{
    std::wstring text = Utils::Utf8ToWstring(source != nullptr ? source : "");
    std::lock_guard<std::recursive_mutex> lock(g_translateMutex);
    if (g_hook)
        return g_hook(context, source, disambiguation, n);
    if (n == -1)
        return text;
    // With n = 5 both "%n files" and "%Ln files" become "5 files".
    const std::wstring count = LexicalCast<std::wstring>(n);
    boost::replace_all(text, L"%n", count);
    boost::replace_all(text, L"%Ln", count);
    return text;
}

std::wstring Platform::tr(char const* source, char const* disambiguation, int n)
{
    return Translate("Platform", source, disambiguation, n);
}

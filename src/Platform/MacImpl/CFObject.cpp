/*
 * Converts between wide strings and CoreFoundation objects and releases held references. The URL
 * constructors make a temporary string, create the URL from it and release the string; a failure
 * at either step leaves the reference null.
 */
#include "Platform/MacImpl/CFObject.h"

#include <vector>

MacSpec::CFObject::~CFObject()
{
    if (m_ref != nullptr && m_owned)
        CFRelease(m_ref);
    m_ref = nullptr;
}

CFStringRef MacSpec::CreateCFString(const std::wstring& text)
{
    static_assert(sizeof(wchar_t) == 4, "wide characters are UTF-32");
    if (text.empty())
        return CFSTR("");
    return CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(text.data()),
                                   static_cast<CFIndex>(text.size() * 4), kCFStringEncodingUTF32LE, false);
}

MacSpec::CFURL::CFURL(const std::wstring& url) : CFRefBase(nullptr)
{
    CFStringRef s = CreateCFString(url);
    if (s == nullptr)
        return;
    m_ref = CFURLCreateWithString(nullptr, s, nullptr);
    CFRelease(s);
}

// Passing nullptr picks the adopting constructor, so no URL is parsed before the path is
// converted.
MacSpec::CFFileURL::CFFileURL(const std::wstring& path) : CFURL(nullptr)
{
    CFStringRef s = CreateCFString(path);
    if (s == nullptr)
        return;
    m_ref = CFURLCreateWithFileSystemPath(nullptr, s, kCFURLPOSIXPathStyle, false);
    CFRelease(s);
}

std::wstring MacSpec::CFString::get() const
{
    CFStringRef s = Get();
    if (s == nullptr)
        return {};
    // The length counts UTF-16 units, which are never fewer than the UTF-32 characters: one emoji
    // gives n = 2 and fills one of three slots, leaving a terminating zero.
    const CFIndex n = CFStringGetLength(s);
    std::vector<wchar_t> buffer(static_cast<std::size_t>(n) + 1, L'\0');
    const CFIndex converted = CFStringGetBytes(s, CFRangeMake(0, n), kCFStringEncodingUTF32, 0, false,
                                               reinterpret_cast<UInt8*>(buffer.data()), 4 * n, nullptr);
    if (converted < n)
        return {};
    return std::wstring(buffer.data());
}

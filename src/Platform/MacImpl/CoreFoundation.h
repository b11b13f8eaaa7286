#pragma once
// A small stand-in for the CoreFoundation strings and URLs the macOS half of the platform layer
// uses, with the same names, argument lists and ownership rules ("Create"/"Copy" results are owned
// by the caller and released with CFRelease; "Get" results are not). Objects are reference
// counted and may be retained and released from any thread.
//
// Strings hold UTF-16 units like the real ones: CFStringGetLength counts units, a text outside
// Unicode is refused at creation (NULL), and a lone surrogate cannot convert to UTF-32.

#include <atomic>
#include <cstdint>
#include <string>

namespace CFStandIn
{
    // The objects behind the references; only the calls below touch them.
    class Object
    {
    public:
        explicit Object(bool immortal = false) : m_immortal(immortal) {}
        virtual ~Object() = default;
        Object(const Object&) = delete;
        Object& operator=(const Object&) = delete;

        void Retain() const;
        void Release() const;  // deletes the object with its last reference
        long Count() const { return m_refs.load(std::memory_order_relaxed); }

    private:
        const bool m_immortal;
        mutable std::atomic<long> m_refs{1};
    };

    class String : public Object
    {
    public:
        explicit String(std::u16string units, bool immortal = false) : Object(immortal), m_units(std::move(units)) {}
        const std::u16string m_units;
    };

    class Url : public Object
    {
    public:
        Url(const std::u16string& text, const std::wstring& filePath) : m_string(text), m_filePath(filePath) {}
        const String m_string;  // what CFURLGetString hands out, owned by the URL
        const std::wstring m_filePath;
    };

    class Locale : public Object {};
    class DynamicStore : public Object {};
}

using Boolean = unsigned char;
using UInt8 = std::uint8_t;
using UniChar = std::uint16_t;
using SInt32 = std::int32_t;
using OSStatus = std::int32_t;
using CFIndex = long;
using CFOptionFlags = unsigned long;
using CFTimeInterval = double;
using CFStringEncoding = std::uint32_t;
using CFAllocatorRef = const void*;

using CFTypeRef = const CFStandIn::Object*;
using CFStringRef = const CFStandIn::String*;
using CFURLRef = const CFStandIn::Url*;
using CFLocaleRef = const CFStandIn::Locale*;
using SCDynamicStoreRef = const CFStandIn::DynamicStore*;

struct CFRange
{
    CFIndex location;
    CFIndex length;
};
inline CFRange CFRangeMake(CFIndex location, CFIndex length) { return CFRange{location, length}; }

enum : CFStringEncoding
{
    kCFStringEncodingMacRoman = 0,
    kCFStringEncodingASCII = 0x0600,
    kCFStringEncodingUTF8 = 0x08000100,
    kCFStringEncodingUTF32 = 0x0C000100,    // host byte order
    kCFStringEncodingUTF32LE = 0x1C000100,
};

enum CFURLPathStyle
{
    kCFURLPOSIXPathStyle = 0,
};

CFTypeRef CFRetain(CFTypeRef cf);
void CFRelease(CFTypeRef cf);          // null is fatal, as on the real system
CFIndex CFGetRetainCount(CFTypeRef cf);

// Supported encodings: UTF-32 (LE and host order), UTF-8, ASCII and Mac Roman. NULL for bytes the
// encoding cannot decode.
CFStringRef CFStringCreateWithBytes(CFAllocatorRef alloc, const UInt8* bytes, CFIndex numBytes,
                                    CFStringEncoding encoding, Boolean isExternalRepresentation);
CFStringRef CFStringCreateWithCString(CFAllocatorRef alloc, const char* cStr, CFStringEncoding encoding);
CFStringRef CFStringCreateWithCharacters(CFAllocatorRef alloc, const UniChar* chars, CFIndex numChars);
CFIndex CFStringGetLength(CFStringRef str);
// UTF-32 (host order or LE) only. Converts the units of 'range' until one cannot be converted
// (a lone surrogate without a loss byte) or the buffer is full; returns the units converted.
// A null buffer only measures.
CFIndex CFStringGetBytes(CFStringRef str, CFRange range, CFStringEncoding encoding, UInt8 lossByte,
                         Boolean isExternalRepresentation, UInt8* buffer, CFIndex maxBufLen, CFIndex* usedBufLen);

// NULL for a text that is not a valid URL (the empty text is a valid, empty, relative URL).
CFURLRef CFURLCreateWithString(CFAllocatorRef alloc, CFStringRef urlString, CFURLRef baseURL);
// A "file://" URL of the path (a relative path is taken from the current folder).
CFURLRef CFURLCreateWithFileSystemPath(CFAllocatorRef alloc, CFStringRef filePath, CFURLPathStyle style,
                                       Boolean isDirectory);
CFStringRef CFURLGetString(CFURLRef url);  // not owned by the caller

namespace CFStandIn
{
    // The immortal constant string of a literal (retain and release do nothing to it).
    CFStringRef ConstantString(const char* literal);

    // For the other stand-ins: the text of a string and of a URL, and a URL's file path.
    std::wstring Text(CFStringRef str);  // empty for null or a text with a lone surrogate
    std::wstring UrlText(CFURLRef url);
    std::wstring UrlFilePath(CFURLRef url);  // empty unless made from a file-system path

    // The object runtime's autorelease pools: Autorelease hands an owned reference to the
    // innermost pool of the calling thread, released when that pool ends (without a pool, when
    // the thread ends). Pools nest and belong to the thread that made them.
    CFTypeRef Autorelease(CFTypeRef cf);
    class AutoreleasePool
    {
    public:
        AutoreleasePool();
        ~AutoreleasePool();
        AutoreleasePool(const AutoreleasePool&) = delete;
        AutoreleasePool& operator=(const AutoreleasePool&) = delete;

    private:
        std::size_t m_mark;  // the thread's pending count when the pool began
    };
}

#define CFSTR(literal) (::CFStandIn::ConstantString("" literal ""))

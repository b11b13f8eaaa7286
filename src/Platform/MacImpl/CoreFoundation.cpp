/*
 * Builds reference-counted strings and URLs on Qt's codecs and QUrl. The string creators turn
 * their input into UTF-16 units and return a new object holding one reference, or null when the
 * input is refused; Text and UrlText read the units back as UTF-32 through CFStringGetBytes.
 * Reference counts are atomic, so objects may cross threads, while autoreleased references wait in
 * a per-thread list that nested pools drain back to their own marks. Constant strings live in one
 * mutex-guarded table and ignore retain and release.
 */
#include "Platform/MacImpl/CoreFoundation.h"

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QTextCodec>
#include <QUrl>

#include "ESS/ErrorsSubsystem.h"

void CFStandIn::Object::Retain() const
{
    // Relaxed order is enough because the caller already holds a reference, so the object cannot
    // vanish during the increment.
    if (!m_immortal)
        m_refs.fetch_add(1, std::memory_order_relaxed);
}

void CFStandIn::Object::Release() const
{
    if (m_immortal)
        return;
    // acq_rel makes every other thread's earlier use of the object visible to the thread that
    // deletes it. The old value decides: 1 means this was the last reference, 0 or less means one
    // release too many.
    const long before = m_refs.fetch_sub(1, std::memory_order_acq_rel);
    ESS_ASSERT(before > 0);
    if (before == 1)
        delete this;
}

namespace
{
    bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

    // UTF-16 of code points; false for a value outside Unicode or a surrogate.
    bool AppendCodePoint(std::u16string& out, char32_t c)
    {
        if (c > 0x10FFFF || IsSurrogate(c))
            return false;
        if (c < 0x10000)
        {
            out += static_cast<char16_t>(c);
            return true;
        }
        // Worked example: U+1F600 becomes 0xF600 here, whose upper ten bits 0x3D give 0xD83D and
        // lower ten bits 0x200 give 0xDE00.
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (c >> 10));
        out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        return true;
    }

    CFStringRef MakeString(std::u16string units) { return new CFStandIn::String(std::move(units)); }

    CFStringRef FromUtf32Le(const UInt8* bytes, CFIndex numBytes)
    {
        if (numBytes % 4 != 0)
            return nullptr;
        std::u16string units;
        for (CFIndex i = 0; i < numBytes; i += 4)
        {
            // Each byte is widened to char32_t before shifting, so the top byte never lands in the
            // sign bit of an int. The bytes 41 00 00 00 give U+0041.
            const char32_t c = char32_t(bytes[i]) | char32_t(bytes[i + 1]) << 8 | char32_t(bytes[i + 2]) << 16 |
                               char32_t(bytes[i + 3]) << 24;
            if (!AppendCodePoint(units, c))
                return nullptr;
        }
        return MakeString(std::move(units));
    }

    CFStringRef FromCodec(const char* codecName, const char* bytes, int size)
    {
        QTextCodec* codec = QTextCodec::codecForName(codecName);
        ESS_ASSERT(codec != nullptr);
        // The state object is what makes errors visible: it counts invalid input and keeps the
        // bytes of an unfinished sequence. UTF-8 input ending after E2 82, two bytes of a
        // three-byte character, leaves remainingChars at 2 and is refused.
        QTextCodec::ConverterState state(QTextCodec::ConvertInvalidToNull);
        const QString text = codec->toUnicode(bytes, size, &state);
        if (state.invalidChars > 0 || state.remainingChars > 0)  // also a sequence cut at the end
            return nullptr;
        return MakeString(text.toStdU16String());
    }

    CFStringRef FromAscii(const char* bytes, int size)
    {
        for (int i = 0; i < size; ++i)
        {
            if (static_cast<unsigned char>(bytes[i]) > 127)
                return nullptr;
        }
        // Latin-1 and ASCII agree up to 127, and the loop has ruled out higher bytes.
        return MakeString(QString::fromLatin1(bytes, size).toStdU16String());
    }

    QString ToQString(CFStringRef s) { return QString::fromStdU16String(s->m_units); }

    // References waiting for their pool, oldest first; what is left goes with the thread.
    struct PendingReleases
    {
        std::vector<CFTypeRef> refs;

        void DrainTo(std::size_t mark)
        {
            // Newest first. Each entry leaves the list before its release, so the list is
            // consistent if destroying the object adds to it, and the size is read again on each
            // pass.
            while (refs.size() > mark)
            {
                CFTypeRef cf = refs.back();
                refs.pop_back();
                CFRelease(cf);
            }
        }

        ~PendingReleases() { DrainTo(0); }
    };

    // One list per thread, so pools need no lock; its destructor releases whatever no pool has
    // drained.
    thread_local PendingReleases t_pending;
}

CFTypeRef CFRetain(CFTypeRef cf)
{
    ESS_ASSERT(cf != nullptr);
    cf->Retain();
    return cf;
}

void CFRelease(CFTypeRef cf)
{
    ESS_ASSERT(cf != nullptr);
    cf->Release();
}

CFIndex CFGetRetainCount(CFTypeRef cf)
{
    ESS_ASSERT(cf != nullptr);
    return cf->Count();
}

CFStringRef CFStringCreateWithBytes(CFAllocatorRef, const UInt8* bytes, CFIndex numBytes, CFStringEncoding encoding,
                                    Boolean)
{
    // A null pointer is accepted only together with a zero count.
    if (numBytes < 0 || (bytes == nullptr && numBytes > 0))
        return nullptr;
    const char* data = reinterpret_cast<const char*>(bytes);
    const int size = static_cast<int>(numBytes);
    switch (encoding)
    {
    case kCFStringEncodingUTF32:
    case kCFStringEncodingUTF32LE:  // the host is little-endian
        return FromUtf32Le(bytes, numBytes);
    case kCFStringEncodingUTF8: return FromCodec("UTF-8", data, size);
    case kCFStringEncodingMacRoman: return FromCodec("Apple Roman", data, size);
    case kCFStringEncodingASCII: return FromAscii(data, size);
    default: return nullptr;
    }
}

CFStringRef CFStringCreateWithCString(CFAllocatorRef alloc, const char* cStr, CFStringEncoding encoding)
{
    if (cStr == nullptr)
        return nullptr;
    return CFStringCreateWithBytes(alloc, reinterpret_cast<const UInt8*>(cStr),
                                   static_cast<CFIndex>(std::char_traits<char>::length(cStr)), encoding, false);
}

CFStringRef CFStringCreateWithCharacters(CFAllocatorRef, const UniChar* chars, CFIndex numChars)
{
    if (numChars < 0 || (chars == nullptr && numChars > 0))
        return nullptr;
    // The units are taken unchecked, so a lone surrogate can enter a string here and make a later
    // conversion to UTF-32 stop early.
    return MakeString(std::u16string(reinterpret_cast<const char16_t*>(chars), static_cast<std::size_t>(numChars)));
}

CFIndex CFStringGetLength(CFStringRef str)
{
    ESS_ASSERT(str != nullptr);
    return static_cast<CFIndex>(str->m_units.size());
}

CFIndex CFStringGetBytes(CFStringRef str, CFRange range, CFStringEncoding encoding, UInt8 lossByte, Boolean,
                         UInt8* buffer, CFIndex maxBufLen, CFIndex* usedBufLen)
{
    ESS_ASSERT(str != nullptr);
    const std::u16string& units = str->m_units;
    ESS_ASSERT(range.location >= 0 && range.length >= 0);
    ESS_ASSERT(static_cast<std::size_t>(range.location + range.length) <= units.size());
    CFIndex converted = 0;
    CFIndex used = 0;
    if (encoding == kCFStringEncodingUTF32 || encoding == kCFStringEncodingUTF32LE)
    {
        const CFIndex end = range.location + range.length;
        CFIndex i = range.location;
        while (i < end)
        {
            char32_t c = units[static_cast<std::size_t>(i)];
            CFIndex step = 1;
            const bool high = c >= 0xD800 && c <= 0xDBFF;
            // The second half must lie inside the range too: a pair cut by the end of the range
            // counts as a lone surrogate.
            const bool pair = high && i + 1 < end && units[static_cast<std::size_t>(i + 1)] >= 0xDC00 &&
                              units[static_cast<std::size_t>(i + 1)] <= 0xDFFF;
            if (pair)
            {
                // Reverses AppendCodePoint: 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 =
                // 0x1F600. Two units are consumed for four bytes written.
                c = 0x10000 + ((c - 0xD800) << 10) + (units[static_cast<std::size_t>(i + 1)] - 0xDC00);
                step = 2;
            }
            else if (IsSurrogate(c))
            {
                // A zero loss byte means no replacement, so conversion stops before this unit.
                // Otherwise the byte's value stands in as a whole code point, four bytes for one
                // unit.
                if (lossByte == 0)
                    break;
                c = lossByte;
            }
            if (buffer != nullptr)
            {
                // Checked before writing, so a code point is stored whole or not at all, and the
                // returned count tells the caller where to resume.
                if (used + 4 > maxBufLen)
                    break;
                for (int b = 0; b < 4; ++b)
                    buffer[used + b] = static_cast<UInt8>(c >> (8 * b));
            }
            used += 4;
            converted += step;
            i += step;
        }
    }
    // The two results differ in unit: usedBufLen is in bytes, the return value in UTF-16 units.
    if (usedBufLen != nullptr)
        *usedBufLen = used;
    return converted;
}

CFURLRef CFURLCreateWithString(CFAllocatorRef, CFStringRef urlString, CFURLRef)
{
    if (urlString == nullptr)
        return nullptr;
    const QString text = ToQString(urlString);
    // QUrl reports an empty URL as invalid, so the empty text has to skip the check to be
    // accepted.
    if (!text.isEmpty() && !QUrl(text, QUrl::StrictMode).isValid())
        return nullptr;
    return new CFStandIn::Url(text.toStdU16String(), std::wstring());
}

CFURLRef CFURLCreateWithFileSystemPath(CFAllocatorRef, CFStringRef filePath, CFURLPathStyle, Boolean)
{
    if (filePath == nullptr)
        return nullptr;
    const QString path = ToQString(filePath);
    const QString absolute = QDir::isAbsolutePath(path) ? path : QFileInfo(path).absoluteFilePath();
    return new CFStandIn::Url(QUrl::fromLocalFile(absolute).toString(QUrl::FullyEncoded).toStdU16String(),
                              path.toStdWString());
}

CFStringRef CFURLGetString(CFURLRef url)
{
    ESS_ASSERT(url != nullptr);
    // Points into the Url object, so it is valid only while the URL itself is held.
    return &url->m_string;
}

CFStringRef CFStandIn::ConstantString(const char* literal)
{
    static std::mutex mutex;
    // Leaked on purpose, so constants stay usable while other static objects are being destroyed
    // at exit.
    static auto* constants = new std::map<std::string, std::unique_ptr<String>>();  // never destroyed
    std::lock_guard<std::mutex> lock(mutex);
    // Keyed by content, not address: equal literals from different places share one object, and a
    // first use finds an empty pointer to fill.
    std::unique_ptr<String>& s = (*constants)[literal];
    if (!s)
        s.reset(new String(QString::fromUtf8(literal).toStdU16String(), true));
    return s.get();
}

std::wstring CFStandIn::Text(CFStringRef str)
{
    static_assert(sizeof(wchar_t) == 4, "wide characters are UTF-32");
    if (str == nullptr)
        return {};
    const CFIndex n = CFStringGetLength(str);
    // One wide character per unit is always enough, since a code point takes one or two units.
    std::wstring text(static_cast<std::size_t>(n), L'\0');
    CFIndex used = 0;
    // Fewer units converted than asked for means a lone surrogate, because the buffer cannot run
    // out. The whole text is then dropped rather than cut.
    if (CFStringGetBytes(str, CFRangeMake(0, n), kCFStringEncodingUTF32, 0, false,
                         reinterpret_cast<UInt8*>(&text[0]), 4 * n, &used) < n)
        return {};
    // Pairs shrink the text: one letter plus one pair is n = 3 but used = 8, leaving 2 characters.
    text.resize(static_cast<std::size_t>(used / 4));
    return text;
}

std::wstring CFStandIn::UrlText(CFURLRef url) { return url == nullptr ? std::wstring() : Text(&url->m_string); }

std::wstring CFStandIn::UrlFilePath(CFURLRef url) { return url == nullptr ? std::wstring() : url->m_filePath; }

CFTypeRef CFStandIn::Autorelease(CFTypeRef cf)
{
    // Takes over the caller's reference without retaining, so the caller must not release it as
    // well.
    if (cf != nullptr)
        t_pending.refs.push_back(cf);
    return cf;
}

// The mark separates outer entries from this pool's own. If two references are pending when an
// inner pool begins, its end drains back to two and leaves those to the outer pool. Pools must
// therefore end in reverse order of creation.
CFStandIn::AutoreleasePool::AutoreleasePool() : m_mark(t_pending.refs.size()) {}

CFStandIn::AutoreleasePool::~AutoreleasePool()
{
    t_pending.DrainTo(m_mark);
}

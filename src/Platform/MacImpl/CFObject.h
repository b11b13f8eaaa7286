#pragma once
// Owning holders of one CoreFoundation reference each: the reference is released when the holder
// is destroyed; holders cannot be copied and have no reset. A failed creation leaves a null
// reference, which the users treat as their own failure. One holder, one thread at a time.
//
// Wide text goes into CoreFoundation as UTF-32 LE (4 bytes a character); an empty text becomes
// the constant empty string. Text comes back as UTF-32 in host order.

#include <string>

#include <boost/noncopyable.hpp>

#include "Platform/MacImpl/CoreFoundation.h"
#include "Platform/MacImpl/DateFormatter.h"

class QString;

namespace MacSpec
{
    class CFObject : boost::noncopyable
    {
    public:
        virtual ~CFObject();

    protected:
        CFObject(CFTypeRef ref, bool owned) : m_ref(ref), m_owned(owned) {}

        CFTypeRef m_ref;
        bool m_owned;
    };

    template<class T>
    class CFRefBase : public CFObject
    {
    public:
        T Get() const { return static_cast<T>(m_ref); }
        bool IsNull() const { return m_ref == nullptr; }

    protected:
        explicit CFRefBase(T ref) : CFObject(ref, true) {}
    };

    // The dynamic store holder, SCDynamicStore, has its own header (SCDynamicStore.h).

    class CFURL : public CFRefBase<CFURLRef>
    {
    public:
        // Null when the text is not a valid URL.
        explicit CFURL(const std::wstring& url);

    protected:
        explicit CFURL(CFURLRef adopted) : CFRefBase(adopted) {}
    };

    class CFFileURL : public CFURL
    {
    public:
        explicit CFFileURL(const std::wstring& path);  // a POSIX path, not a folder
    };

    class CFString : public CFRefBase<CFStringRef>
    {
    public:
        explicit CFString(CFStringRef adopted) : CFRefBase(adopted) {}

        // Empty for a null reference or a text that does not convert whole; cut at a zero character.
        std::wstring get() const;
    };

    class CFLocale : public CFRefBase<CFLocaleRef>
    {
    public:
        explicit CFLocale(CFLocaleRef adopted) : CFRefBase(adopted) {}

        // The locale's raw date (or time) pattern for the style; empty when it has none.
        std::wstring GetDateTimeFormat(bool date, CFDateFormatterStyle style) const;
        QString GetDateTimeFormatQT(bool date, CFDateFormatterStyle style) const;
    };

    // A new string of the wide text (the caller releases it), or the constant empty string.
    CFStringRef CreateCFString(const std::wstring& text);
}

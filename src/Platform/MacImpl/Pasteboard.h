#pragma once
// A stand-in for AppKit's pasteboards, with their rules: items of typed data, a change count that
// clearContents raises, strings read as objects of the runtime's string class (autoreleased).
// An item may only promise a type (no data until asked), which a copy cannot take. Tests play the
// other applications through the same calls. Any thread; each call is atomic.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <boost/function.hpp>
#include <boost/optional.hpp>

#include "Platform/MacImpl/PlatformNative.h"

extern const wchar_t* const NSPasteboardTypeString;  // "public.utf8-plain-text"
extern const wchar_t* const NSStringPboardType;      // the older name of the same type

namespace MacStandIn
{
    struct NSPasteboardItem
    {
        struct Entry
        {
            std::wstring type;
            boost::optional<std::string> data;  // none: only promised
        };
        std::vector<Entry> entries;

        std::vector<std::wstring> types() const;
        boost::optional<std::string> dataForType(const std::wstring& type) const;
        void setDataForType(const std::string& data, const std::wstring& type);
    };

    class NSPasteboard
    {
    public:
        NSPasteboard();
        ~NSPasteboard();
        NSPasteboard(const NSPasteboard&) = delete;
        NSPasteboard& operator=(const NSPasteboard&) = delete;

        std::int64_t changeCount() const;
        std::vector<NSPasteboardItem> pasteboardItems() const;
        // The types of all items, first seen first; none when the pasteboard holds nothing.
        boost::optional<std::vector<std::wstring>> types() const;
        // The first item's data of the type as a string (UTF-8); nil when none has it.
        MacSpec::NSString* stringForType(const std::wstring& type) const;
        // canReadObjectForClasses: with the string class only.
        bool canReadStrings() const;

        std::int64_t clearContents();  // the new change count
        bool writeObjects(const std::vector<NSPasteboardItem>& items);

        // What another application does to put text there: clear, then one string item.
        void SetString(const std::wstring& text);
        // Runs before every stringForType: another application acting while text is read.
        void SetReadHook(const boost::function<void ()>& hook);

    private:
        struct Impl;
        const std::unique_ptr<Impl> m_impl;
    };

    NSPasteboard* GeneralPasteboard();  // [NSPasteboard generalPasteboard]; null when unavailable
    void SetGeneralPasteboardAvailable(bool available);
}

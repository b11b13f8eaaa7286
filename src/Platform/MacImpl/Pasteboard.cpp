/*
 * Holds pasteboards in memory: lists of items, each a list of typed data, with a counter that
 * tells readers the content was replaced. Reading a type goes through the items in order and takes
 * the first real data, passing over entries that are only promised. Public calls lock the
 * pasteboard's own mutex, and pasteboardItems returns a copy, so the caller works on a snapshot.
 * Replacing content through clearContents and writeObjects takes two locked steps; SetString does
 * it in one.
 */
#include "Platform/MacImpl/Pasteboard.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "Utils/StringUtils.h"

const wchar_t* const NSPasteboardTypeString = L"public.utf8-plain-text";
const wchar_t* const NSStringPboardType = L"public.utf8-plain-text";

using MacStandIn::NSPasteboard;
using MacStandIn::NSPasteboardItem;

std::vector<std::wstring> NSPasteboardItem::types() const
{
    std::vector<std::wstring> t;
    for (const Entry& e : entries)
        t.push_back(e.type);
    return t;
}

boost::optional<std::string> NSPasteboardItem::dataForType(const std::wstring& type) const
{
    for (const Entry& e : entries)
    {
        if (e.type == type)
            return e.data;
    }
    return boost::none;
}

void NSPasteboardItem::setDataForType(const std::string& data, const std::wstring& type)
{
    for (Entry& e : entries)
    {
        if (e.type == type)
        {
            e.data = data;
            return;
        }
    }
    entries.push_back(Entry{type, data});
}

struct NSPasteboard::Impl
{
    mutable std::mutex mutex;
    std::int64_t changeCount = 0;
    std::vector<NSPasteboardItem> items;
    boost::function<void ()> readHook;

    // The caller holds the mutex; locking again here would block. With one item that only promises
    // text and a second holding abc, the result is abc.
    boost::optional<std::string> FirstData(const std::wstring& type) const
    {
        for (const NSPasteboardItem& item : items)
        {
            if (boost::optional<std::string> data = item.dataForType(type))
                return data;
        }
        return boost::none;
    }
};

NSPasteboard::NSPasteboard() : m_impl(new Impl()) {}

NSPasteboard::~NSPasteboard() = default;

std::int64_t NSPasteboard::changeCount() const
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    return m_impl->changeCount;
}

std::vector<NSPasteboardItem> NSPasteboard::pasteboardItems() const
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    return m_impl->items;
}

boost::optional<std::vector<std::wstring>> NSPasteboard::types() const
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    if (m_impl->items.empty())
        return boost::none;
    std::vector<std::wstring> all;
    for (const NSPasteboardItem& item : m_impl->items)
    {
        for (const std::wstring& t : item.types())
        {
            // A linear search keeps the order: items with types A, B and B, C give A, B, C.
            // Promised types are listed too.
            if (std::find(all.begin(), all.end(), t) == all.end())
                all.push_back(t);
        }
    }
    return all;
}

MacSpec::NSString* NSPasteboard::stringForType(const std::wstring& type) const
{
    boost::function<void ()> hook;
    {
        std::lock_guard<std::mutex> lock(m_impl->mutex);
        // Copied out and run without the lock, because a hook that changes this pasteboard needs
        // the same mutex. The data is read afterwards, so the result shows what the hook did.
        hook = m_impl->readHook;
    }
    if (hook)
        hook();
    boost::optional<std::string> data;
    {
        std::lock_guard<std::mutex> lock(m_impl->mutex);
        data = m_impl->FirstData(type);
    }
    if (!data)
        return nullptr;
    return static_cast<MacSpec::NSString*>(
        CFStandIn::Autorelease(CFStringCreateWithCString(nullptr, data->c_str(), kCFStringEncodingUTF8)));
}

bool NSPasteboard::canReadStrings() const
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    // False when text is only promised, although types() lists it.
    return m_impl->FirstData(NSPasteboardTypeString).has_value();
}

std::int64_t NSPasteboard::clearContents()
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    m_impl->items.clear();
    return ++m_impl->changeCount;
}

bool NSPasteboard::writeObjects(const std::vector<NSPasteboardItem>& items)
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    // The items go behind those present and the change count stays; clearContents has to raise it
    // beforehand.
    m_impl->items.insert(m_impl->items.end(), items.begin(), items.end());
    return true;
}

void NSPasteboard::SetString(const std::wstring& text)
{
    NSPasteboardItem item;
    item.setDataForType(Utils::WstringToUtf8(text), NSPasteboardTypeString);
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    ++m_impl->changeCount;
    m_impl->items.assign(1, item);
}

void NSPasteboard::SetReadHook(const boost::function<void ()>& hook)
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    m_impl->readHook = hook;
}

namespace
{
    std::atomic<bool> g_generalAvailable{true};
}

NSPasteboard* MacStandIn::GeneralPasteboard()
{
    static auto* general = new NSPasteboard();  // never destroyed
    // Unavailability only hides the pasteboard; its items and count are there again afterwards.
    return g_generalAvailable ? general : nullptr;
}

void MacStandIn::SetGeneralPasteboardAvailable(bool available) { g_generalAvailable = available; }

/*
 * Keeps handlers and hot keys in two maps of one process-wide state and delivers presses
 * synchronously on the calling thread. A press is looked up by key code and modifiers, its
 * identifier is put into an event, and Dispatch passes that event to the installed handlers, which
 * can read the identifier back with GetEventParameter. One mutex guards the state but is free
 * while a handler runs, so handlers may call these functions. The list of running threads and the
 * condition variable let RemoveEventHandler wait for calls in progress.
 */
#include "Platform/MacImpl/CarbonEvents.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include <boost/optional.hpp>

#include "ESS/ErrorsSubsystem.h"

// Lives on the stack of Dispatch, so an event reference is valid only until the handler returns.
struct OpaqueEventRef
{
    EventHotKeyID id;
};

namespace
{
    struct Handler
    {
        EventHandlerUPP proc = nullptr;
        void* userData = nullptr;
        std::vector<std::thread::id> running;  // threads inside the handler now
    };

    struct CarbonState
    {
        std::mutex mutex;
        std::condition_variable idle;
        // Shared by both maps and raised before use: a first handler gets 1, a hot key after it 2.
        // References therefore start above zero, which would read as null.
        std::uintptr_t lastRef = 0;
        std::map<std::uintptr_t, Handler> handlers;                       // by handler reference
        std::map<std::uintptr_t, MacStandIn::RegisteredHotKey> hotKeys;  // by hot-key reference
        OSStatus installResult = 0;
        OSStatus registerResult = 0;
    };

    CarbonState& Carbon()
    {
        static auto* s = new CarbonState();  // never destroyed
        return *s;
    }

    EventTargetRef const c_applicationTarget = reinterpret_cast<EventTargetRef>(std::uintptr_t(0xA991));

    bool HandlesHotKeyPresses(ItemCount numTypes, const EventTypeSpec* list)
    {
        for (ItemCount i = 0; i < numTypes; ++i)
        {
            if (list[i].eventClass == kEventClassKeyboard && list[i].eventKind == kEventHotKeyPressed)
                return true;
        }
        return false;
    }

    // Calls every handler with the event; each is marked running on this thread meanwhile.
    OSStatus Dispatch(EventHotKeyID id)
    {
        CarbonState& s = Carbon();
        // A handler may install or remove others while the loop runs, so it walks a copy of the
        // references. One installed meanwhile waits for the next event.
        std::vector<std::uintptr_t> refs;
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            for (const auto& h : s.handlers)
                refs.push_back(h.first);
        }
        OpaqueEventRef event{id};
        OSStatus status = eventNotHandledErr;
        for (std::uintptr_t ref : refs)
        {
            Handler h;
            {
                std::lock_guard<std::mutex> lock(s.mutex);
                const auto it = s.handlers.find(ref);
                if (it == s.handlers.end())
                    continue;  // removed meanwhile
                // Marked and copied under one lock, so a removal either comes first and the
                // handler is skipped, or finds this thread's mark.
                it->second.running.push_back(std::this_thread::get_id());
                h = it->second;
            }
            status = h.proc(nullptr, &event, h.userData);
            std::lock_guard<std::mutex> lock(s.mutex);
            const auto it = s.handlers.find(ref);
            if (it != s.handlers.end())
            {
                std::vector<std::thread::id>& running = it->second.running;
                // Erases one entry only: a handler that causes another press on its own thread is
                // listed twice, and the outer call must stay marked.
                running.erase(std::find(running.begin(), running.end(), std::this_thread::get_id()));
            }
            s.idle.notify_all();
        }
        return status;
    }
}

EventTargetRef GetApplicationEventTarget() { return c_applicationTarget; }

OSStatus InstallEventHandler(EventTargetRef target, EventHandlerUPP handler, ItemCount numTypes,
                             const EventTypeSpec* list, void* userData, EventHandlerRef* outRef)
{
    CarbonState& s = Carbon();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.installResult != 0)
        return s.installResult;
    if (target != c_applicationTarget || handler == nullptr || !HandlesHotKeyPresses(numTypes, list))
        return -50;  // paramErr: only hot-key handlers of the application exist here
    Handler h;
    h.proc = handler;
    h.userData = userData;
    const std::uintptr_t ref = ++s.lastRef;
    s.handlers.emplace(ref, h);
    if (outRef != nullptr)
        *outRef = reinterpret_cast<EventHandlerRef>(ref);
    return 0;
}

// The wait gives up the mutex so that Dispatch can clear its marks. If thread A is inside the
// handler and B removes it, B sleeps until A's mark is gone. If A removes it and no other thread
// is inside, only A's own mark is listed and the wait ends at once; waiting for itself would never
// end.
OSStatus RemoveEventHandler(EventHandlerRef handler)
{
    CarbonState& s = Carbon();
    const auto ref = reinterpret_cast<std::uintptr_t>(handler);
    std::unique_lock<std::mutex> lock(s.mutex);
    if (s.handlers.count(ref) == 0)
        return -50;
    // Wait for the calls running on other threads.
    s.idle.wait(lock, [&s, ref]() {
        const std::vector<std::thread::id>& running = s.handlers.at(ref).running;
        return std::all_of(running.begin(), running.end(),
                           [](std::thread::id t) { return t == std::this_thread::get_id(); });
    });
    s.handlers.erase(ref);
    return 0;
}

OSStatus RegisterEventHotKey(UInt32 hotKeyCode, UInt32 hotKeyModifiers, EventHotKeyID hotKeyID,
                             EventTargetRef target, OptionBits, EventHotKeyRef* outRef)
{
    CarbonState& s = Carbon();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.registerResult != 0)
        return s.registerResult;
    if (target != c_applicationTarget || outRef == nullptr)
        return -50;
    // Only the combination has to be unique, not the identifier: a second registration of the same
    // key code with cmdKey fails, while that code with shiftKey is accepted.
    for (const auto& k : s.hotKeys)
    {
        if (k.second.keyCode == hotKeyCode && k.second.modifiers == hotKeyModifiers)
            return eventHotKeyExistsErr;
    }
    const std::uintptr_t ref = ++s.lastRef;
    s.hotKeys.emplace(ref, MacStandIn::RegisteredHotKey{hotKeyCode, hotKeyModifiers, hotKeyID});
    *outRef = reinterpret_cast<EventHotKeyRef>(ref);
    return 0;
}

OSStatus UnregisterEventHotKey(EventHotKeyRef hotKey)
{
    CarbonState& s = Carbon();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.hotKeys.erase(reinterpret_cast<std::uintptr_t>(hotKey)) == 1 ? 0 : eventHotKeyInvalidErr;
}

OSStatus GetEventParameter(EventRef event, EventParamName name, EventParamType desiredType,
                           EventParamType* outActualType, ByteCount bufferSize, ByteCount* outActualSize,
                           void* outData)
{
    if (event == nullptr || name != kEventParamDirectObject || desiredType != typeEventHotKeyID)
        return eventParameterNotFoundErr;
    if (outActualType != nullptr)
        *outActualType = typeEventHotKeyID;
    if (outActualSize != nullptr)
        *outActualSize = sizeof(EventHotKeyID);
    // A short buffer gets a cut copy: with 4 bytes only the signature arrives, yet outActualSize
    // reports the full 8.
    if (outData != nullptr)
        std::memcpy(outData, &event->id, std::min<ByteCount>(bufferSize, sizeof(EventHotKeyID)));
    return 0;
}

std::vector<MacStandIn::RegisteredHotKey> MacStandIn::RegisteredHotKeys()
{
    CarbonState& s = Carbon();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::vector<RegisteredHotKey> keys;
    for (const auto& k : s.hotKeys)
        keys.push_back(k.second);
    return keys;
}

int MacStandIn::InstalledHotKeyHandlers()
{
    CarbonState& s = Carbon();
    std::lock_guard<std::mutex> lock(s.mutex);
    return static_cast<int>(s.handlers.size());
}

bool MacStandIn::PressHotKey(UInt32 keyCode, UInt32 modifiers)
{
    // The identifier is copied out so that the lock is released before Dispatch takes the same
    // non-recursive mutex. The handlers' status is dropped: true means that the hot key exists,
    // even with no handler installed.
    boost::optional<EventHotKeyID> id;
    {
        CarbonState& s = Carbon();
        std::lock_guard<std::mutex> lock(s.mutex);
        for (const auto& k : s.hotKeys)
        {
            if (k.second.keyCode == keyCode && k.second.modifiers == modifiers)
                id = k.second.id;
        }
    }
    if (!id)
        return false;
    Dispatch(*id);
    return true;
}

OSStatus MacStandIn::DeliverHotKeyEvent(EventHotKeyID id) { return Dispatch(id); }

// The status stays in force for later installs until it is set back to 0, and it is returned
// before the arguments are checked.
void MacStandIn::SetInstallHandlerResult(OSStatus status)
{
    CarbonState& s = Carbon();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.installResult = status;
}

void MacStandIn::SetRegisterHotKeyResult(OSStatus status)
{
    CarbonState& s = Carbon();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.registerResult = status;
}

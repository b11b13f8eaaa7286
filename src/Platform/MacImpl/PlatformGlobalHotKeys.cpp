/*
 * Registers system-wide hot keys and runs a callback when one is pressed. CreateGlobalHotkey gets
 * the shared processor, which installs one event handler, makes a holder that owns the
 * registration, and returns a handle that withdraws it. A press travels from OnHotKeyEvent through
 * BeginPress to the holder's callback and ends in EndPress; Remove uses the press count to wait
 * for callbacks on other threads. Handles keep the processor alive, and with the last owner gone
 * the handler is removed.
 */
#include "Platform/PlatformGlobalHotKeys.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "ESS/ErrorsSubsystem.h"
#include "Platform/MacImpl/HotKeyProcessor.h"
#include "Platform/PlatformKeys.h"
#include "Utils/FuncRAII.h"

using MacSpec::HotKeyHolder;
using MacSpec::HotKeyProcessor;

std::mutex HotKeyProcessor::m_hotKeyProcMutex;

namespace
{
    std::weak_ptr<HotKeyProcessor> g_instance;  // guarded by m_hotKeyProcMutex; does not keep it
    std::atomic<int> g_id{0};                   // the next identifier; never reused

    // The holders whose press callbacks run on this thread now (a callback may drop its own).
    thread_local std::vector<const HotKeyHolder*> t_pressing;

    boost::function<void ()> g_waitHook;  // tests only; see SetWaitHookForTests

    // Withdraws its shortcut when destroyed; holds the processor while it lives.
    class HotKeyHandle : public Utils::FuncRAII
    {
    public:
        using FuncRAII::FuncRAII;
    };

    std::wstring Flag(bool on) { return on ? L"1" : L"0"; }

    // The ctrl flag becomes the Command key and meta becomes Control. So ctrl with shift gives
    // cmdKey | shiftKey, and no flags give 0.
    UInt32 Modifiers(const Platform::HotKeyDescriptor& key)
    {
        const std::pair<bool, UInt32> table[] = {
            {key.alt, optionKey}, {key.ctrl, cmdKey}, {key.shift, shiftKey}, {key.meta, controlKey}};
        UInt32 m = 0;
        for (const auto& flag : table)
            m |= flag.first ? flag.second : 0u;
        return m;
    }

    std::wstring Bracketed(int id) { return L"[" + std::to_wstring(id) + L"]"; }
}

std::wstring Platform::HotKeyDescriptor::ToString() const
{
    return L"code: " + std::to_wstring(code) + L", alt: " + Flag(alt) + L", ctrl: " + Flag(ctrl) + L", shift: " +
           Flag(shift) + L", meta: " + Flag(meta);
}

// ---- HotKeyHolder -------------------------------------------------------------------------------

HotKeyHolder::HotKeyHolder(int id, const Platform::HotKeyDescriptor& key, const Platform::OnHotKeyPressed& onPressed,
                           const HotKeyLog& log)
    : m_id(id), m_key(key), m_onPressed(onPressed), m_log(log)
{
    const int native = Platform::MapQTKeyCodeToNative(key.code);
    m_log(L"Creating hot key " + Bracketed(id) + L",  " + key.ToString() + L", virtual key: " +
          std::to_wstring(native));
    if (native < 0)
        ESS_THROW(ESS::Exception, "Can't register the hot key. unknown key code");
    const EventHotKeyID hotKeyId{static_cast<OSType>(id), static_cast<UInt32>(id)};
    const OSStatus status = RegisterEventHotKey(static_cast<UInt32>(native), Modifiers(key), hotKeyId,
                                                GetApplicationEventTarget(), 0, &m_ref);
    // Throwing from the constructor keeps the destructor from running, so nothing is unregistered
    // that was never registered.
    if (status != 0)
        ESS_THROW(ESS::Exception, L"Can't register the hot key. Error code: " + std::to_wstring(status));
    m_log(L"Hot key " + Bracketed(id) + L" created");
}

HotKeyHolder::~HotKeyHolder()
{
    m_log(L"~HotKeyHolder() " + Bracketed(m_id));
    UnregisterEventHotKey(m_ref);
}

void HotKeyHolder::Pressed() const
{
    m_log(L"Process hot key " + Bracketed(m_id));
    m_onPressed(m_key);
}

// ---- HotKeyProcessor ----------------------------------------------------------------------------

std::shared_ptr<HotKeyProcessor> HotKeyProcessor::GetInstance()
{
    std::lock_guard<std::mutex> lock(m_hotKeyProcMutex);
    if (std::shared_ptr<HotKeyProcessor> live = g_instance.lock())
        return live;
    std::shared_ptr<HotKeyProcessor> p(new HotKeyProcessor());
    const EventTypeSpec spec{kEventClassKeyboard, kEventHotKeyPressed};
    const OSStatus status = InstallEventHandler(GetApplicationEventTarget(), NewEventHandlerUPP(&OnHotKeyEvent), 1,
                                                &spec, p.get(), &p->m_handler);
    if (status != 0)
        ESS_THROW(ESS::Exception, L"Can't install aplication event handler. Code: " + std::to_wstring(status));
    // Stored only after the handler is installed: a failed attempt leaves no instance behind, and
    // the next call tries again.
    g_instance = p;
    return p;
}

HotKeyProcessor::~HotKeyProcessor()
{
    if (m_handler != nullptr)
        RemoveEventHandler(m_handler);
    // The holders still in the map unregister as the map goes.
}

std::unique_ptr<Utils::IVirtualDestroy> HotKeyProcessor::CreareHotKey(const Platform::HotKeyDescriptor& key,
                                                                       const Platform::OnHotKeyPressed& onPressed,
                                                                       const HotKeyLog& log)
{
    const int id = g_id.fetch_add(1);  // taken whether or not the holder is made
    std::shared_ptr<HotKeyHolder> holder;
    try
    {
        holder = std::make_shared<HotKeyHolder>(id, key, onPressed, log);
    }
    catch (const ESS::Exception& e)
    {
        log(L"Can't create hot key: " + e.getTextMessage());
        return nullptr;
    }
    {
        // The system already knows the hot key at this point. A press arriving before the entry is
        // in the map finds no holder and is ignored.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_map.emplace(id, holder);
    }
    std::shared_ptr<HotKeyProcessor> self = shared_from_this();
    return std::unique_ptr<Utils::IVirtualDestroy>(new HotKeyHandle([self, id]() { self->Remove(id); }));
}

void HotKeyProcessor::Remove(int id)
{
    std::shared_ptr<HotKeyHolder> holder;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        const auto it = m_map.find(id);
        if (it == m_map.end())
            return;
        // Out of the map first: no new press can begin, so the count can only fall. Moving the
        // holder out also lets its destructor unregister and log after the mutex is released.
        holder = std::move(it->second);
        m_map.erase(it);
        // A callback may drop its own hot key, and waiting for itself would never end. With one
        // press here and one on another thread, m_calls is 2 and ownPresses 1, so the wait lasts
        // until the other press has ended.
        const auto ownPresses = std::count(t_pressing.begin(), t_pressing.end(), holder.get());
        if (holder->m_calls != ownPresses && g_waitHook)
            g_waitHook();
        m_pressEnded.wait(lock, [&]() { return holder->m_calls == ownPresses; });
    }
    holder.reset();  // unregisters and logs, unless its own press still holds it
}

std::shared_ptr<HotKeyHolder> HotKeyProcessor::BeginPress(int id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_map.find(id);
    if (it == m_map.end())
        return nullptr;
    // Counted under the same lock as the lookup, so Remove either finds this press in the count or
    // has already taken the entry away.
    ++it->second->m_calls;
    t_pressing.push_back(it->second.get());
    return it->second;
}

void HotKeyProcessor::EndPress(HotKeyHolder& holder)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    --holder.m_calls;
    // Must run on the thread that called BeginPress, as the list is per thread. One entry goes per
    // call, so nested presses of the same holder stay counted.
    t_pressing.erase(std::find(t_pressing.begin(), t_pressing.end(), &holder));
    m_pressEnded.notify_all();
}

OSStatus HotKeyProcessor::OnHotKeyEvent(EventHandlerCallRef, EventRef event, void* pUserData)
{
    ESS_ASSERT(pUserData);
    // Taking shared ownership keeps the processor alive through the callback, which may drop the
    // last handle.
    const std::shared_ptr<HotKeyProcessor> self = static_cast<HotKeyProcessor*>(pUserData)->weak_from_this().lock();
    if (!self)
        return 0;  // going away
    EventHotKeyID hotKeyId{0, 0};
    GetEventParameter(event, kEventParamDirectObject, typeEventHotKeyID, nullptr, sizeof(hotKeyId), nullptr,
                      &hotKeyId);
    const std::shared_ptr<HotKeyHolder> holder = self->BeginPress(static_cast<int>(hotKeyId.id));
    if (!holder)
        return 0;
    // Also ends the press when the callback throws. Declared after self and holder, it is
    // destroyed before them, so both are still valid in EndPress.
    const Utils::FuncRAII end([&self, &holder]() { self->EndPress(*holder); });
    holder->Pressed();
    return 0;
}

void HotKeyProcessor::SetWaitHookForTests(const boost::function<void ()>& hook) { g_waitHook = hook; }

// ---- the platform entry -------------------------------------------------------------------------

std::unique_ptr<Utils::IVirtualDestroy> Platform::CreateGlobalHotkey(
    const HotKeyDescriptor& key, const OnHotKeyPressed& onPressed,
    const boost::function<void (const std::wstring&)>& log)
{
    log(L"CreareHotKey started");
    std::shared_ptr<HotKeyProcessor> processor;
    try
    {
        processor = HotKeyProcessor::GetInstance();
    }
    catch (const ESS::Exception& e)
    {
        log(e.getTextMessage());
        return nullptr;
    }
    // If no hot key comes of this and no other owner is left, the processor goes with this local
    // pointer and removes its handler.
    return processor->CreareHotKey(key, onPressed, log);
}

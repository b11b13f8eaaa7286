#pragma once
// The machinery behind Platform::CreateGlobalHotkey: one Carbon event handler for hot-key presses
// serves every shortcut of the process; each shortcut is one Carbon hot-key registration held by a
// HotKeyHolder. The processor lives while a handle of one of its shortcuts lives. Internal to the
// platform layer; shown to its tests.

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

#include "Platform/MacImpl/CarbonEvents.h"
#include "Platform/PlatformGlobalHotKeys.h"

namespace MacSpec
{
    using HotKeyLog = boost::function<void (const std::wstring&)>;

    // One registered shortcut; registers in its constructor (raising ESS::Exception when it cannot)
    // and unregisters in its destructor.
    class HotKeyHolder
    {
    public:
        HotKeyHolder(int id, const Platform::HotKeyDescriptor& key, const Platform::OnHotKeyPressed& onPressed,
                     const HotKeyLog& log);
        ~HotKeyHolder();
        HotKeyHolder(const HotKeyHolder&) = delete;
        HotKeyHolder& operator=(const HotKeyHolder&) = delete;

        void Pressed() const;

    private:
        friend class HotKeyProcessor;

        EventHotKeyRef m_ref = nullptr;
        const int m_id;
        const Platform::HotKeyDescriptor m_key;
        const Platform::OnHotKeyPressed m_onPressed;
        const HotKeyLog m_log;
        int m_calls = 0;  // presses being handled; guarded by the processor's mutex
    };

    class HotKeyProcessor : public std::enable_shared_from_this<HotKeyProcessor>
    {
    public:
        // The live processor or a new one (raises ESS::Exception when its handler cannot be
        // installed).
        static std::shared_ptr<HotKeyProcessor> GetInstance();
        ~HotKeyProcessor();

        // An empty handle when the holder could not be made (logged).
        std::unique_ptr<Utils::IVirtualDestroy> CreareHotKey(const Platform::HotKeyDescriptor& key,
                                                             const Platform::OnHotKeyPressed& onPressed,
                                                             const HotKeyLog& log);

        // The Carbon handler; null user data is the fatal "pUserData". Always handled (0).
        static OSStatus OnHotKeyEvent(EventHandlerCallRef callRef, EventRef event, void* pUserData);

        // Tests only: called on a thread that withdraws a shortcut as it starts to wait for a press
        // running on another thread (under the processor's lock, so that press cannot end before
        // the wait begins). Set while no shortcut is withdrawn; an empty function removes it.
        static void SetWaitHookForTests(const boost::function<void ()>& hook);

    private:
        HotKeyProcessor() = default;
        void Remove(int id);
        std::shared_ptr<HotKeyHolder> BeginPress(int id);
        void EndPress(HotKeyHolder& holder);

        static std::mutex m_hotKeyProcMutex;  // serialises making the processor

        EventHandlerRef m_handler = nullptr;
        std::map<int, std::shared_ptr<HotKeyHolder>> m_map;
        std::mutex m_mutex;  // guards the map and the holders' call counts
        std::condition_variable m_pressEnded;
    };
}

#pragma once
// A message thread's attachment to the process-wide timer thread, and the state its watchdog reads.
//
// The first user creates the timer thread and the last one destroys it, so the timer thread lives
// from the construction of the first message thread to the destruction of the last. The message
// thread writes the message counter and the current message (lock-free, its own thread only); the
// timer thread's watchdog reads them under the timer module's lock. A limit of 0 or less turns the
// watchdog off for the thread (the system always passes iCore::GetMaxMessageTimeMs(), which is 0).

#include <atomic>
#include <string>

#include "Platform/PlatformTypes.h"
#include "Utils/AtomicInt.h"
#include "iCore/MsgBase.h"
#include "iCore/iCoreFwd.h"

namespace iCore
{
    // The longest a message may run before the watchdog fires; 0 (off) in this system.
    int GetMaxMessageTimeMs();

    class TimerThreadUser
    {
    public:
        explicit TimerThreadUser(int maxMsgTimeMs);
        ~TimerThreadUser();
        TimerThreadUser(const TimerThreadUser&) = delete;
        TimerThreadUser& operator=(const TimerThreadUser&) = delete;

        TimerThread& GetTimerThread() const { return *m_pTimerThread; }

        // Message thread side, around each message and when going idle.
        void BeginMsg(MsgBase* msg)
        {
            m_pCurrentMsg.store(msg, std::memory_order_relaxed);
            if (m_watched)  // only the watchdog reads it
                m_currentMsgName.store(msg->GetTypeNameFn(), std::memory_order_relaxed);
            m_msgCounter.AtomicStore(m_msgCounter.AtomicLoad() + 1);
        }
        void EndMsg()
        {
            m_pCurrentMsg.store(nullptr, std::memory_order_relaxed);
            m_currentMsgName.store(nullptr, std::memory_order_relaxed);
            m_msgCounter.AtomicStore(m_msgCounter.AtomicLoad() + 1);
        }
        void Idle()
        {
            m_pCurrentMsg.store(nullptr, std::memory_order_relaxed);
            m_currentMsgName.store(nullptr, std::memory_order_relaxed);
            m_msgCounter.AtomicStore(0);
        }

        // The watchdog test, on the timer thread under the timer module's lock: true (once) when
        // one message has run longer than the limit; text then names it.
        bool MsgFreeze(Platform::dword now, std::string& text);
        // After a date change the watchdog starts measuring afresh.
        void ResetWatch(Platform::dword now);

        int MsgCounter() const { return m_msgCounter.AtomicLoad(); }
        MsgBase* CurrentMsg() const { return m_pCurrentMsg.load(std::memory_order_relaxed); }

    private:
        Utils::AtomicInt m_msgCounter;
        std::atomic<MsgBase*> m_pCurrentMsg{nullptr};
        // The name of the current message, taken while the message is known to be alive, so that
        // the watchdog never touches a message the thread may be deleting.
        std::atomic<MsgBase::TypeNameFn> m_currentMsgName{nullptr};
        int m_lastCounter = 0;
        Platform::dword m_counterSinceTick = 0;
        int m_maxMsgTimeMs;
        const bool m_watched;  // the limit was positive at construction
        TimerThread* m_pTimerThread = nullptr;
    };
}

#pragma once
// Crossing from a message thread to the network thread.
//
// RunBlocked holds a counted reference to the network thread (taken from NetThread::Instance(),
// so constructing one creates the thread when needed). Run(fn) runs fn once on the network thread
// and returns after it has returned; the value form returns fn's result. It waits for fn and the
// handlers queued before it, without a time-out of its own: the network thread picks posted work
// up within its longest block (BvNet/NetThread.h) even when its wake-up was lost. An exception of
// fn ends the process there. Never call Run on the network thread.
//
// BlockedCreate<TObj> owns one engine object that is created and deleted on the network thread
// while the caller waits. Owners call Clear() in their destructors (the holder's destructor does
// it too), before the reference to the network thread goes.

#include <type_traits>

#include <boost/function.hpp>

#include "BvNet/NetThread.h"
#include "ESS/ErrorsSubsystem.h"
#include "Utils/SafeRef.h"

namespace BvNet
{
    class RunBlocked
    {
    public:
        RunBlocked();
        // On a given network thread (engines use the one they live on).
        explicit RunBlocked(const Utils::SafeRef<NetThread>& thread);
        RunBlocked(const RunBlocked&) = delete;
        RunBlocked& operator=(const RunBlocked&) = delete;

        void Run(const boost::function<void ()>& fn) const;

        template<class F>
        auto Run(const F& fn) const -> decltype(fn())
        {
            using R = decltype(fn());
            if constexpr (std::is_void<R>::value)
            {
                Run(boost::function<void ()>(fn));
            }
            else
            {
                R result{};
                Run(boost::function<void ()>([&result, &fn]() { result = fn(); }));
                return result;
            }
        }

        NetThread& Thread() const { return *m_thread; }

    private:
        Utils::SafeRef<NetThread> m_thread;
    };

    template<class TObj>
    class BlockedCreate : public RunBlocked
    {
    public:
        BlockedCreate() = default;
        explicit BlockedCreate(const Utils::SafeRef<NetThread>& thread) : RunBlocked(thread) {}
        ~BlockedCreate() { Clear(); }

        template<class TCreate>
        void Reset(const TCreate& create)
        {
            Clear();
            m_pObj = Run([&create]() -> TObj* { return create(); });
            ESS_ASSERT(m_pObj != 0);
        }

        void Clear()
        {
            if (m_pObj == nullptr)
                return;
            TObj* p = m_pObj;
            m_pObj = nullptr;
            Run(boost::function<void ()>([p]() { delete p; }));
        }

        bool IsEmpty() const { return m_pObj == nullptr; }

        TObj* operator->() { return &Get(); }
        const TObj* operator->() const { return &Get(); }
        TObj& operator*() { return Get(); }
        const TObj& operator*() const { return Get(); }

    private:
        TObj& Get() const
        {
            ESS_ASSERT(m_pObj != 0);
            return *m_pObj;
        }

        TObj* m_pObj = nullptr;
    };
}

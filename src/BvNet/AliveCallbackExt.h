#pragma once
// The completion guard of the network engines: a Utils::AliveCallback (thread-unsafe strategy)
// whose current proxy is guarded by a mutex, so handlers can be wrapped on a user's thread while
// the owner's thread (the network thread) resets the guard.
//
// operator(): any thread. ResetCallbacks() and destruction: the owner's thread only (fatal
// "Current()" elsewhere). Wrapped handlers run on the owner's thread only; a handler wrapped
// before a reset or before the guard's destruction does nothing when it runs. The mutex is never
// held while a handler runs, so a handler may reset the guard.

#include <mutex>

#include "Utils/AliveCallback.h"

namespace BvNet
{
    class AliveCallbackExt : public Utils::AliveCallback<Utils::details::AliveCallbackStrategyThreadUnsafe>
    {
        using Base = Utils::AliveCallback<Utils::details::AliveCallbackStrategyThreadUnsafe>;

    public:
        AliveCallbackExt() = default;

        template<class... TArgs>
        boost::function<void (TArgs...)> operator()(const boost::function<void (TArgs...)>& fn) const
        {
            boost::shared_ptr<Proxy> proxy;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                proxy = CurrentProxy();
            }
            return proxy->MakeCallback(proxy, fn);
        }

        // Drops every handler wrapped so far; those wrapped from now on run normally.
        void ResetCallbacks()
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            Checker()->Assert();
            CurrentProxy()->Kill();
            CurrentProxy() = boost::make_shared<Proxy>(Checker());
        }

    private:
        mutable std::mutex m_mutex;
    };
}

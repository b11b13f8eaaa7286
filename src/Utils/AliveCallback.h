#pragma once
// Lifetime guard for callbacks handed to code that may call them after their owner is gone.
//
// The owner holds one AliveCallback; operator() wraps a boost::function of any signature into one
// of the same signature that remembers the guard's current Proxy. A wrapped function called later
// first checks that it runs on the guard's thread (fatal "Current()"), then calls the original only
// while its proxy is alive; the guard's destruction (on its thread, fatal "Current()" elsewhere)
// kills the proxy, so late calls return without effect. Wrapped functions keep the proxy and the
// thread checker alive; the last of them must be released on the guard's thread too.
//
// The thread-unsafe strategy takes no lock: operator() may run on another thread only while no
// wrapped function can run and nothing replaces the proxy (see BvNet::AliveCallbackExt for the
// form that can be reset and wrapped from any thread).

#include <utility>

#include <boost/function.hpp>
#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include "ESS/ErrorsSubsystem.h"
#include "Utils/ThreadContextChecker.h"

namespace Utils
{
    namespace details
    {
        struct AliveCallbackStrategyThreadUnsafe {};
    }

    template<class TStrategy>
    class AliveCallback
    {
    public:
        class Proxy
        {
        public:
            explicit Proxy(const boost::shared_ptr<ThreadContextChecker>& checker) : m_checker(checker) {}
            Proxy(const Proxy&) = delete;
            Proxy& operator=(const Proxy&) = delete;

            // 'ptr' must be this very proxy ("ptr.get() == this").
            template<class... TArgs>
            boost::function<void (TArgs...)> MakeCallback(const boost::shared_ptr<Proxy>& ptr,
                                                          const boost::function<void (TArgs...)>& fn) const
            {
                ESS_ASSERT(ptr.get() == this);
                return [ptr, fn](TArgs... args) { ptr->GeneralCbRuner([&]() { fn(args...); }); };
            }

            // On the guard's thread only; runs fn while the proxy is alive.
            template<class TFn>
            void GeneralCbRuner(const TFn& fn) const
            {
                m_checker->Assert();
                if (m_alive)
                    fn();
            }

            void Kill() { m_alive = false; }
            bool Alive() const { return m_alive; }

        private:
            bool m_alive = true;  // written and read on the guard's thread only
            boost::shared_ptr<ThreadContextChecker> m_checker;
        };

        AliveCallback()
            : m_checker(boost::make_shared<ThreadContextChecker>(true)), m_proxy(boost::make_shared<Proxy>(m_checker))
        {
        }

        AliveCallback(const AliveCallback&) = delete;
        AliveCallback& operator=(const AliveCallback&) = delete;

        ~AliveCallback()
        {
            m_checker->Assert();
            m_proxy->Kill();
        }

        template<class... TArgs>
        boost::function<void (TArgs...)> operator()(const boost::function<void (TArgs...)>& fn) const
        {
            return m_proxy->MakeCallback(m_proxy, fn);
        }

    protected:
        const boost::shared_ptr<ThreadContextChecker>& Checker() const { return m_checker; }
        boost::shared_ptr<Proxy>& CurrentProxy() { return m_proxy; }
        const boost::shared_ptr<Proxy>& CurrentProxy() const { return m_proxy; }

    private:
        boost::shared_ptr<ThreadContextChecker> m_checker;
        boost::shared_ptr<Proxy> m_proxy;
    };
}

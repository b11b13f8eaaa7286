#pragma once
// Publish-subscribe for one event type T. Subscribers are called in subscription order on the
// notifying thread; a subscription lives as long as its NotificationHandle. Subscribing to,
// notifying or destroying a notification from inside its own delivery is a fatal assertion.
// TStrategy: details::NotificationStrategyThreadSafe (one recursive mutex held for a whole
// delivery) or details::NotificationStrategyThreadUnsafe (caller confines it to one thread).

#include <algorithm>
#include <map>
#include <string>
#include <typeinfo>
#include <vector>

#include <boost/function.hpp>
#include <boost/make_shared.hpp>
#include <boost/noncopyable.hpp>

#include "ESS/ErrorsSubsystem.h"
#include "Platform/PlatformMutex.h"
#include "Utils/NotificationHandle.h"

namespace Utils
{
    namespace details
    {
        class NotificationStrategyThreadSafe
        {
        public:
            void lock() { m_mutex.lock(); }
            void unlock() { m_mutex.unlock(); }

        private:
            Platform::RecursiveMutex m_mutex;
        };

        class NotificationStrategyThreadUnsafe
        {
        public:
            void lock() {}
            void unlock() {}
        };
    }

    template<class T, class TStrategy>
    class Notification : boost::noncopyable
    {
    public:
        using Fn = boost::function<void (T)>;

        class HandleImpl : boost::noncopyable, public IVirtualDestroy
        {
        public:
            HandleImpl(const Fn& fn, const boost::function<void (HandleImpl*)>& onDestroy)
                : m_fn(fn), m_onDestroy(onDestroy) {}
            ~HandleImpl() override
            {
                if (m_onDestroy)
                    m_onDestroy(this);
            }
            void Notify(T value) { m_fn(value); }
            void Clear() { m_onDestroy.clear(); }

        private:
            Fn m_fn;
            boost::function<void (HandleImpl*)> m_onDestroy;
        };

        explicit Notification(const boost::function<void (int)>& countChangeFn = {})
            : m_countChangeFn(countChangeFn) {}

        ~Notification()
        {
            ForeachItem([](HandleImpl* p) { p->Clear(); });
            // Subscriptions released during a delivery with a flag pointer were kept listed only
            // until now; they are owned by their handles and already gone.
        }

        NotificationHandle CreateHandle(const Fn& fn, bool* pDeleted = nullptr)
        {
            Locker lock(m_strategy);
            ESS_ASSERT(!m_readOnlyMode);
            ESS_ASSERT(fn);
            boost::shared_ptr<HandleImpl> handle = boost::make_shared<HandleImpl>(
                fn, [this, pDeleted](HandleImpl* p) { Detach(p, pDeleted); });
            m_list.push_back(handle.get());
            CountChangeNotify();
            return handle;
        }

        void NotifyAll(T value) const
        {
            const_cast<Notification*>(this)->ForeachItem([&value](HandleImpl* p) { p->Notify(value); });
        }

        int Count() const
        {
            Locker lock(m_strategy);
            return static_cast<int>(m_list.size());
        }

    private:
        class Locker
        {
        public:
            explicit Locker(TStrategy& s) : m_s(s) { m_s.lock(); }
            ~Locker() { m_s.unlock(); }

        private:
            TStrategy& m_s;
        };

        void ForeachItem(const boost::function<void (HandleImpl*)>& fn)
        {
            Locker lock(m_strategy);
            ESS_ASSERT(!m_readOnlyMode);
            m_readOnlyMode = true;
            struct Restore
            {
                Notification& n;
                ~Restore() { n.m_readOnlyMode = false; n.PurgeReleased(); }
            } restore{*this};
            for (std::size_t i = 0; i < m_list.size(); ++i)
            {
                if (m_list[i] != nullptr)
                    fn(m_list[i]);
            }
        }

        void Detach(HandleImpl* p, bool* pDeleted)
        {
            Locker lock(m_strategy);
            if (m_readOnlyMode)
            {
                if (pDeleted == nullptr)
                    ESS_HALT("Read only mode");
                *pDeleted = true;
                // Never reach it again: blank its slot, the walk's end drops the slot.
                std::replace(m_list.begin(), m_list.end(), p, static_cast<HandleImpl*>(nullptr));
                return;
            }
            const auto before = m_list.size();
            m_list.erase(std::remove(m_list.begin(), m_list.end(), p), m_list.end());
            if (before - m_list.size() != 1)
                ESS_HALT("RemoveAllByValue( m_list, p ) == 1");
            CountChangeNotify();
        }

        void PurgeReleased()
        {
            m_list.erase(std::remove(m_list.begin(), m_list.end(), static_cast<HandleImpl*>(nullptr)),
                         m_list.end());
        }

        void CountChangeNotify()
        {
            if (m_countChangeFn)
                m_countChangeFn(static_cast<int>(m_list.size()));
        }

        mutable TStrategy m_strategy;
        std::vector<HandleImpl*> m_list;  // not owned; oldest first
        boost::function<void (int)> m_countChangeFn;
        bool m_readOnlyMode = false;
    };

    // One thread-safe notification per event type of a family derived from TBase.
    template<class TBase>
    class NotificationGroup : boost::noncopyable
    {
    public:
        class NotificationStoreBase
        {
        public:
            virtual ~NotificationStoreBase() = default;
        };

        template<class T>
        class NotificationStore : public NotificationStoreBase
        {
        public:
            Notification<T, details::NotificationStrategyThreadSafe> m_notification;
        };

        template<class T>
        NotificationStore<T>& Get()
        {
            std::lock_guard<Platform::RecursiveMutex> lock(m_mutex);
            const std::string key = typeid(T).name();
            auto it = m_stores.find(key);
            if (it == m_stores.end())
                it = m_stores.emplace(key, boost::make_shared<NotificationStore<T>>()).first;
            auto* lpRet = dynamic_cast<NotificationStore<T>*>(it->second.get());
            ESS_ASSERT(lpRet && "Invalid notification type.");
            return *lpRet;
        }

        template<class T>
        void Send(T event)
        {
            std::lock_guard<Platform::RecursiveMutex> lock(m_mutex);
            Get<T>().m_notification.NotifyAll(event);
        }

    private:
        Platform::RecursiveMutex m_mutex;
        std::map<std::string, boost::shared_ptr<NotificationStoreBase>> m_stores;
    };
}

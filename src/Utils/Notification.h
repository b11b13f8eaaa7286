#pragma once
// Publish-subscribe for one event type T. Subscribers are called in subscription order on the
// notifying thread, each with its own copy of the event; a subscription lives as long as its
// NotificationHandle (copies share it). Subscribing to, notifying or destroying a notification from
// inside its own delivery is the fatal "!m_readOnlyMode"; a subscriber releasing a subscription of
// the same notification during the delivery is the fatal "Read only mode" unless that subscription
// was made with a flag pointer (the flag then reads true, and the released subscription is never
// called again). A subscriber's exception leaves NotifyAll; the notification stays usable.
// Handles may outlive the notification: their release then does nothing.
// TStrategy: details::NotificationStrategyThreadSafe (one recursive mutex held for a whole
// delivery) or details::NotificationStrategyThreadUnsafe (caller confines it to one thread).
// The optional count callback hears the number of subscriptions after each change (under the lock).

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
            // Calls a copy: the subscriber may release this subscription while it runs.
            void Notify(T value)
            {
                const Fn fn(m_fn);
                fn(value);
            }
            void Clear() { m_onDestroy.clear(); }

        private:
            Fn m_fn;
            boost::function<void (HandleImpl*)> m_onDestroy;
        };

        explicit Notification(const boost::function<void (int)>& countChangeFn = {})
            : m_countChangeFn(countChangeFn) {}

        ~Notification()
        {
            m_destroying = true;
            ForeachItem([](HandleImpl* p) { p->Clear(); });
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
            ForeachItem([&value](HandleImpl* p) { p->Notify(value); });
        }

        // Live subscriptions.
        int Count() const
        {
            Locker lock(m_strategy);
            return static_cast<int>(m_list.size() - std::count(m_list.begin(), m_list.end(), nullptr));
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

        // Walks the live subscriptions in read-only mode (also left when fn throws).
        void ForeachItem(const boost::function<void (HandleImpl*)>& fn) const
        {
            Locker lock(m_strategy);
            ESS_ASSERT(!m_readOnlyMode);
            m_readOnlyMode = true;
            struct Restore
            {
                const Notification& n;
                ~Restore()
                {
                    n.m_readOnlyMode = false;
                    n.PurgeReleased();
                }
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

        // Drops the slots blanked during a walk; the count is reported as for a detach.
        void PurgeReleased() const
        {
            const auto before = m_list.size();
            m_list.erase(std::remove(m_list.begin(), m_list.end(), static_cast<HandleImpl*>(nullptr)),
                         m_list.end());
            if (m_list.size() != before && !m_destroying)
                CountChangeNotify();
        }

        void CountChangeNotify() const
        {
            if (m_countChangeFn)
                m_countChangeFn(static_cast<int>(m_list.size()));
        }

        mutable TStrategy m_strategy;
        mutable std::vector<HandleImpl*> m_list;  // not owned; oldest first; null: released in a walk
        boost::function<void (int)> m_countChangeFn;
        mutable bool m_readOnlyMode = false;
        bool m_destroying = false;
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

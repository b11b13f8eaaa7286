#pragma once
// Weak references handed out by a host: each carries a copy of a value, which it gives while the
// host lives. Destroying the host empties every reference it handed out; reading the value of an
// empty reference is the fatal assertion "Valid()" ("m_body != 0" for a default-made one). Two
// references are equal when both are empty or both are valid with equal values.
//
// The host is bound to the thread that made it: Create, and the host's destruction, run there
// (fatal "Current()" otherwise). References may be copied on any thread and asked Empty() on any
// thread; the last copy of a reference must be dropped on the host's thread while the host lives
// (the body then tells the host), anywhere once the host is gone.

#include <atomic>
#include <list>

#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>

#include "ESS/ErrorsSubsystem.h"
#include "Utils/IBasicInterface.h"
#include "Utils/ThreadContextChecker.h"

namespace Utils
{
    namespace detail
    {
        class IWeakRef : public IBasicInterface
        {
        public:
            virtual void Delete(const IWeakRef* other) = 0;
        };
    }

    template<class T>
    class WeakRef;

    class WeakRefHost : public detail::IWeakRef, boost::noncopyable
    {
    public:
        WeakRefHost() = default;
        ~WeakRefHost() override;

        template<class T>
        WeakRef<T> Create(const T& value);

        // A body forgets its host: fatal "i != m_binds.end()" for a body that is not listed.
        void Delete(const detail::IWeakRef* body) override;

        bool Empty() const { return m_binds.empty(); }

    private:
        ThreadContextChecker m_checker;
        std::list<detail::IWeakRef*> m_binds;
    };

    template<class T>
    class WeakRef
    {
    public:
        WeakRef() = default;

        const T& Value() const
        {
            ESS_ASSERT(m_body != 0);
            ESS_ASSERT(Valid());
            return m_body->m_value;
        }

        bool Empty() const { return !m_body || !m_body->Valid(); }

        // Equal when both are empty, or both valid with equal values (T's own ==).
        bool operator==(const WeakRef& other) const
        {
            if (Empty() || other.Empty())
                return Empty() && other.Empty();
            return Value() == other.Value();
        }
        bool operator!=(const WeakRef& other) const { return !(*this == other); }

    private:
        friend class WeakRefHost;

        bool Valid() const { return m_body->Valid(); }

        class Body : public detail::IWeakRef
        {
        public:
            Body(detail::IWeakRef* owner, const T& value) : m_pOwner(owner), m_value(value) {}

            ~Body() override
            {
                if (detail::IWeakRef* owner = m_pOwner.load(std::memory_order_acquire))
                    owner->Delete(this);
            }

            // The host announces its end.
            void Delete(const detail::IWeakRef* pSender) override
            {
                ESS_ASSERT(m_pOwner == pSender);
                m_pOwner.store(nullptr, std::memory_order_release);
            }

            bool Valid() const { return m_pOwner.load(std::memory_order_acquire) != nullptr; }

            std::atomic<detail::IWeakRef*> m_pOwner;
            const T m_value;
        };

        WeakRef(detail::IWeakRef* owner, const T& value, detail::IWeakRef*& pBody)
            : m_body(new Body(owner, value))
        {
            pBody = m_body.get();
        }

        boost::shared_ptr<Body> m_body;
    };

    template<class T>
    WeakRef<T> WeakRefHost::Create(const T& value)
    {
        m_checker.Assert();
        // The slot first: once the body exists, its destruction looks for it in the list.
        m_binds.push_back(nullptr);
        try
        {
            detail::IWeakRef* pBody = nullptr;
            WeakRef<T> ref(this, value, pBody);
            ESS_ASSERT(pBody != 0);
            m_binds.back() = pBody;
            return ref;
        }
        catch (...)
        {
            m_binds.pop_back();
            throw;
        }
    }
}

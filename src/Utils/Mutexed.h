#pragma once
// A value kept together with its own mutex in one body shared by all copies of the wrapper.
// The value is reached only through a Ptr, which locks the body's mutex for its own lifetime.
// A Ptr made on no body, or used without one, is the fatal "m_p != 0".

#include <utility>

#include <boost/make_shared.hpp>
#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>

#include "ESS/ErrorsSubsystem.h"
#include "Platform/PlatformMutex.h"

namespace Utils
{
    template<class T, class TMutex = Platform::RecursiveMutex>
    class Mutexed
    {
    public:
        struct Body : boost::noncopyable
        {
            explicit Body(T v) : value(std::move(v)) {}

            TMutex mutex;
            T value;
        };

        class Ptr : boost::noncopyable
        {
        public:
            explicit Ptr(boost::shared_ptr<Body> body) : m_p(std::move(body))
            {
                ESS_ASSERT(m_p != 0);
                m_p->mutex.lock();
            }

            Ptr(Ptr&& other) noexcept : m_p(std::move(other.m_p)) {}

            ~Ptr()
            {
                if (m_p)
                    m_p->mutex.unlock();
            }

            T* operator->() const
            {
                ESS_ASSERT(m_p != 0);
                return &m_p->value;
            }

            T& operator*() const { return *operator->(); }

        private:
            boost::shared_ptr<Body> m_p;
        };

        Mutexed() : m_body(boost::make_shared<Body>(T())) {}
        explicit Mutexed(T value) : m_body(boost::make_shared<Body>(std::move(value))) {}

        // Copies and assignment share the body.
        Ptr LockPtr() const { return Ptr(m_body); }
        const boost::shared_ptr<Body>& GetBody() const { return m_body; }

    private:
        boost::shared_ptr<Body> m_body;
    };
}

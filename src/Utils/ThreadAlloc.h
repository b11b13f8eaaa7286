#pragma once
// The calling thread's current raw allocator.
//
// Each thread has one slot holding a shared reference to an allocator (null until set); the slot
// is released when the thread ends, and the thread has no allocator from then on (what the
// allocator's destruction runs already sees none). ThreadScopeAlloc installs an allocator for its lifetime and
// then restores the one that was current before, as far as some other owner still keeps that one
// alive (it is held weakly meanwhile). Scopes nest and end in reverse order: ending a scope while
// another allocator is current is the fatal assertion "GetThreadAlloc() == m_cur". Every operation
// touches only the calling thread's slot; a scope is made and destroyed on one thread.

#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include "Utils/IRawAlloc.h"

namespace Utils
{
    namespace ThreadAllocDetail
    {
        // A null reference that lives as long as the process (it is never destroyed, so a thread
        // that ends after the static destructors still reads null).
        struct NoAlloc
        {
            union
            {
                boost::shared_ptr<IRawAlloc> m_alloc;
            };
            constexpr NoAlloc() : m_alloc() {}
            ~NoAlloc() {}
        };
        inline const NoAlloc g_noAlloc;

        // The calling thread's current reference: the slot that SetThreadAlloc filled, or
        // g_noAlloc. Trivial and constant-initialized, so reading it is one thread-local load with
        // no first-use check; the slot itself is touched only when the allocator changes.
        inline thread_local const boost::shared_ptr<IRawAlloc>* t_current = &g_noAlloc.m_alloc;
    }

    // The slot itself (no reference count touched); copy it to keep the allocator. Inline: callers
    // that allocate through it ask on every call.
    inline const boost::shared_ptr<IRawAlloc>& GetThreadAlloc() { return *ThreadAllocDetail::t_current; }
    void SetThreadAlloc(boost::shared_ptr<IRawAlloc> alloc);

    class ThreadScopeAlloc : boost::noncopyable
    {
    public:
        explicit ThreadScopeAlloc(boost::shared_ptr<IRawAlloc> alloc);
        ~ThreadScopeAlloc() noexcept;

    private:
        boost::weak_ptr<IRawAlloc> m_prev;
        boost::shared_ptr<IRawAlloc> m_cur;
    };
}

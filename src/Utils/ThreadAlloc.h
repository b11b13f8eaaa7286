#pragma once
// The calling thread's current raw allocator.
//
// Each thread has one slot holding a shared reference to an allocator (null until set); the slot
// is released when the thread ends. ThreadScopeAlloc installs an allocator for its lifetime and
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
        // The calling thread's slot, made at its first use and released when the thread ends.
        inline boost::shared_ptr<IRawAlloc>& Slot()
        {
            static thread_local boost::shared_ptr<IRawAlloc> slot;
            return slot;
        }
    }

    // The slot itself (no reference count touched); copy it to keep the allocator. Inline: callers
    // that allocate through it ask on every call.
    inline const boost::shared_ptr<IRawAlloc>& GetThreadAlloc() { return ThreadAllocDetail::Slot(); }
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

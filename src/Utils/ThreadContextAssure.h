#pragma once
// Guards of an object's operations: EnterScope before, LeaveScope after each one.
//  - MutexContextAssure: one non-recursive mutex held for the whole operation (any thread).
//  - AsserterContextAssure: no lock; every operation, and the guard's destruction, must run on the
//    thread that made the guard (fatal "Current()" otherwise).

#include <mutex>

#include <boost/noncopyable.hpp>

#include "Utils/IBasicInterface.h"
#include "Utils/ThreadContextChecker.h"

namespace Utils
{
    class IThreadContextAssure : public IBasicInterface
    {
    public:
        virtual void EnterScope() = 0;
        virtual void LeaveScope() = 0;
    };

    class MutexContextAssure final : public IThreadContextAssure, boost::noncopyable
    {
    public:
        void EnterScope() override { m_mutex.lock(); }
        void LeaveScope() override { m_mutex.unlock(); }

    private:
        std::mutex m_mutex;
    };

    class AsserterContextAssure final : public IThreadContextAssure, boost::noncopyable
    {
    public:
        AsserterContextAssure() : m_creator(ThreadMarker()) {}

        // The checker is asked only when the calling thread is not plainly the creator.
        void EnterScope() override
        {
            if (ThreadMarker() != m_creator)
                m_checker.Assert();
        }
        void LeaveScope() override {}

        // An address that differs between living threads, cheaper to get than the thread's id; on
        // the creating thread it equals Creator() (a guarded object may test that first itself).
        static const void* ThreadMarker()
        {
            static thread_local const char marker = 0;
            return &marker;
        }
        const void* Creator() const { return m_creator; }

    private:
        ThreadContextChecker m_checker;  // checks at destruction too
        const void* const m_creator;
    };

    // EnterScope for the lifetime of the object.
    class ContextAssureScope : boost::noncopyable
    {
    public:
        explicit ContextAssureScope(IThreadContextAssure& guard) : m_guard(guard) { m_guard.EnterScope(); }
        ~ContextAssureScope() { m_guard.LeaveScope(); }

    private:
        IThreadContextAssure& m_guard;
    };
}

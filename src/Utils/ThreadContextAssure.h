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

    class MutexContextAssure : public IThreadContextAssure, boost::noncopyable
    {
    public:
        void EnterScope() override { m_mutex.lock(); }
        void LeaveScope() override { m_mutex.unlock(); }

    private:
        std::mutex m_mutex;
    };

    class AsserterContextAssure : public IThreadContextAssure, boost::noncopyable
    {
    public:
        void EnterScope() override { m_checker.Assert(); }
        void LeaveScope() override {}

    private:
        ThreadContextChecker m_checker;  // checks at destruction too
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

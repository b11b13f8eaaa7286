#pragma once
// A mutex shared between processes by name: a POSIX named semaphore "/<name>" of initial count 1.
//
// Mode 0 creates the semaphore (failing when the name is taken); any other mode opens an existing
// one. The creator removes the name when its object is destroyed; openers only close their handle.
// Errors of creating and opening raise ESS::Exception "Error in NamedMutexEx '<system name>'
// <step>: <system error text>"; failures of a wait, post, close or removal go to the fallback debug
// log in the same form and the call answers false or goes on. A wait interrupted by a signal is
// retried; a failed or timed-out wait leaves the object not holding the mutex.
//
// Threads: an object is used by one thread: by default the one that made it, or (BindAtFirstLock)
// the first to lock it. lock, unlock and destruction check it (fatal "Current()"). HandOver()
// moves the object to the calling thread once its previous thread no longer uses it (for example
// after that thread was joined). Misuse is fatal: "!m_isLockedByMe" (a second lock, or destruction
// while held), "m_isLockedByMe" (unlock without lock).

#include <memory>
#include <string>

#include "Platform/PlatformTypes.h"
#include "Utils/IBasicInterface.h"
#include "Utils/ThreadContextChecker.h"

namespace Platform
{
    enum NamedMutexMode
    {
        NamedMutexModeCreate = 0,
        NamedMutexModeOpen = 1,
    };

    enum class NamedMutexBinding
    {
        ToCreator,
        AtFirstLock,
    };

    class NamedMutexEx
    {
    public:
        enum class LockResult { Locked, TimedOut, Failed };

        class IMtxLock : public Utils::IBasicInterface
        {
        public:
            virtual bool Lock() = 0;
            virtual bool Unlock() = 0;
            virtual LockResult LockFor(Interval limitMs) = 0;  // c_infinite: as Lock()
        };

        NamedMutexEx(const std::string& name, NamedMutexMode mode,
                     NamedMutexBinding binding = NamedMutexBinding::ToCreator);
        ~NamedMutexEx();
        NamedMutexEx(const NamedMutexEx&) = delete;
        NamedMutexEx& operator=(const NamedMutexEx&) = delete;

        bool lock();                      // waits without a limit
        bool tryLockFor(Interval limitMs);  // false on time-out or failure; c_infinite: as lock()
        bool unlock();

        void HandOver();
        bool IsLockedByMe() const { return m_isLockedByMe; }
        const std::string& Name() const { return m_name; }

        // The prepared system name ("/" in front unless there); raises the name-rule error for a
        // "/" after the first character. Fatal "!name.empty()".
        static std::string SystemName(const std::string& name);
        static std::unique_ptr<IMtxLock> CreateNamedMutex(const std::string& name, NamedMutexMode mode);

    private:
        void AssertThread();

        std::unique_ptr<IMtxLock> m_impl;
        std::string m_name;
        Utils::ThreadContextChecker m_checker;
        bool m_isLockedByMe = false;
    };
}

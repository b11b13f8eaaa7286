/*
 * Runs named POSIX threads whose bodies are guarded by OsTryCatch, halting the process if a caught
 * exception is reported. StartThread leads through ThreadImpl::Start and Entry to
 * ThreadBodyInternalImpl, which registers the name on the new thread, calls run() and finally
 * marks the end for waiters. The started, ended and joined flags share one mutex and decide
 * whether there is still a thread to wait for. StartDetachedThread needs no Thread object: it
 * hands a heap record to a thread that frees it.
 */
#include "Platform/PlatformThread.h"
#include "Platform/DetachedThread.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <pthread.h>

#include <QThread>

#include "ESS/ErrorsSubsystem.h"
#include "Platform/HostSignals.h"
#include "Platform/OsTryCatch.h"
#include "Utils/ThreadNames.h"

namespace Platform::detail
{
    // The OS thread behind a Platform::Thread: started once, joined once.
    class ThreadImpl
    {
    public:
        ThreadImpl(IThreadBody& owner, unsigned int stackSize) : m_owner(owner), m_stackSize(stackSize) {}

        int Start(int priority)
        {
            // Held across pthread_create, so a thread that finishes at once waits in MarkEnded
            // until m_started is set.
            std::lock_guard<std::mutex> lock(m_mutex);
            ESS_ASSERT(!m_started);
            m_priority = priority;  // the scheduler's default stands; the value is kept for reports
            pthread_attr_t attr;
            pthread_attr_init(&attr);
            if (m_stackSize != 0)
                pthread_attr_setstacksize(&attr, m_stackSize);
            int rc = 0;
            {
                // A new thread inherits its creator's signal mask, so the block must be in force
                // during pthread_create; the inner scope then ends it.
                const HostSignalsBlocked blocked;  // the thread leaves the host's signals to the host
                rc = pthread_create(&m_handle, &attr, &ThreadImpl::Entry, this);
            }
            pthread_attr_destroy(&attr);
            // After a failed start Join has nothing to wait for, and Start may be called again.
            m_started = rc == 0;
            return rc;
        }

        void Join()
        {
            // A second caller waits here until the first has joined, then sees m_joined and
            // returns; joining a pthread twice is undefined.
            std::lock_guard<std::mutex> joinLock(m_joinMutex);
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (!m_started || m_joined)
                    return;
            }
            // m_mutex must be free here: the ending thread takes it in MarkEnded, and holding it
            // would deadlock both.
            pthread_join(m_handle, nullptr);
            std::lock_guard<std::mutex> lock(m_mutex);
            m_joined = true;
        }

        bool JoinWithin(std::chrono::milliseconds limit)
        {
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                // A thread that was never started counts as ended, so the caller does not wait.
                if (!m_started || m_joined)
                    return true;
                // The predicate covers a body that ended earlier and spurious wake-ups. With a
                // limit of 200 ms, false means m_ended was still unset after that time.
                if (!m_endedCond.wait_for(lock, limit, [this]() { return m_ended; }))
                    return false;
            }
            Join();  // the body has returned: only the thread's own exit is left
            return true;
        }

        // Afterwards the destructor no longer waits, so the Thread object must outlive the body,
        // which still uses its name and m_impl.
        void Detach()
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_started || m_joined)
                return;
            pthread_detach(m_handle);
            m_joined = true;  // nothing to join any more: its end frees it
        }

        // False before the start as well; true means the body is over, though the OS thread may
        // still be exiting.
        bool Finished()
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            return m_ended;
        }

        void MarkEnded()
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_ended = true;
            m_endedCond.notify_all();
        }

    private:
        static void* Entry(void* self)
        {
            static_cast<ThreadImpl*>(self)->m_owner.ThreadBodyInternalImpl();
            return nullptr;
        }

        IThreadBody& m_owner;
        const unsigned int m_stackSize;
        int m_priority = 7;
        pthread_t m_handle{};
        std::mutex m_mutex;
        std::mutex m_joinMutex;
        std::condition_variable m_endedCond;  // m_ended set; with m_mutex
        bool m_started = false;
        bool m_ended = false;
        bool m_joined = false;
    };
}

// The name is built here, so it carries the constructing thread's name, not that of the
// StartThread caller.
Platform::Thread::Thread(const std::string& name, unsigned int stackSize)
    : m_name(MakeThreadName(name)), m_impl(std::make_unique<detail::ThreadImpl>(*this, stackSize))
{
}

Platform::Thread::~Thread()
{
    try
    {
        // Members of a derived class are already destroyed by now, so a class whose run() uses
        // them must wait for the end in its own destructor.
        m_impl->Join();
        m_impl.reset();
    }
    catch (...)
    {
        std::terminate();
    }
}

Platform::Thread::ThreadID Platform::Thread::getID() const
{
    // The new thread writes m_id itself, so callers must not ask before its body has begun.
    ESS_ASSERT(m_id != 0);
    return m_id;
}

bool Platform::Thread::IsFinished() const { return m_impl->Finished(); }

int Platform::Thread::StartThread(Priority priority) { return m_impl->Start(priority); }

void Platform::Thread::WaitThreadEnd() { m_impl->Join(); }

bool Platform::Thread::WaitThreadEndWithin(std::chrono::milliseconds limit) { return m_impl->JoinWithin(limit); }

void Platform::Thread::LetThreadGo() { m_impl->Detach(); }

void Platform::Thread::ThreadBodyInternalImpl()
{
    m_id = GetCurrentThreadID();
    Utils::ThreadNames::Instance().Register(m_id, m_name);
    // Runs last on leaving the function. The name is removed before MarkEnded, so a waiter woken
    // by it finds the registry entry gone.
    struct Unregister
    {
        ThreadID id;
        detail::ThreadImpl& impl;
        ~Unregister()
        {
            Utils::ThreadNames::Instance().Unregister(id);
            impl.MarkEnded();
        }
    } unregister{m_id, *m_impl};

    auto body = Utils::MakeExecuter([this]() { run(); });
    // Where the system allows maximal diagnostics, the exception is not caught here and no record
    // is made.
    std::unique_ptr<Utils::ExceptionInfo> info = OsTryCatch(body, OsTryCatchUnlessMaxDiag);
    if (info)
        ESS::HaltOnUnexpected(*info, L"Platform::Thread");
}

std::string Platform::Thread::MakeThreadName(const std::string& name) { return ThreadUtils::MakeThreadName(name); }

std::string Platform::Thread::ThreadIdToStr(ThreadID id) { return ThreadUtils::ThreadIdToStr(id); }

std::string Platform::Thread::GetCurrentThreadName()
{
    return Utils::ThreadNames::Instance().ThreadName(Platform::GetCurrentThreadID());
}

Platform::Thread::ThreadID Platform::Thread::GetCurrentThreadID() { return Platform::GetCurrentThreadID(); }

Platform::Thread::ThreadID Platform::GetCurrentThreadID()
{
    return QThread::currentThreadId();
}

std::string Platform::ThreadUtils::MakeThreadName(const std::string& name)
{
    // A thread "worker" created from "main" is called "worker/main"; deeper nesting lengthens the
    // chain.
    return name + "/" + Thread::GetCurrentThreadName();
}

std::string Platform::ThreadUtils::ThreadIdToStr(Thread::ThreadID id)
{
    return std::to_string(reinterpret_cast<std::uintptr_t>(id));
}

namespace
{
    struct DetachedBody
    {
        std::string name;
        std::function<void()> body;
    };

    void* DetachedEntry(void* arg)
    {
        // Takes ownership first, so the record is freed when the function returns.
        const std::unique_ptr<DetachedBody> detached(static_cast<DetachedBody*>(arg));
        const Platform::Thread::ThreadID id = Platform::GetCurrentThreadID();
        Utils::ThreadNames::Instance().Register(id, detached->name);
        auto body = Utils::MakeExecuter([&detached]() { detached->body(); });
        const std::unique_ptr<Utils::ExceptionInfo> info = Platform::OsTryCatch(body, Platform::OsTryCatchUnlessMaxDiag);
        if (info)
            ESS::HaltOnUnexpected(*info, L"Platform::StartDetachedThread");
        Utils::ThreadNames::Instance().Unregister(id);
        return nullptr;
    }
}

int Platform::StartDetachedThread(const std::string& name, std::function<void()> body)
{
    // The name is made on the calling thread, since it includes that thread's name.
    auto detached = std::make_unique<DetachedBody>(DetachedBody{Thread::MakeThreadName(name), std::move(body)});
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t handle{};
    int rc = 0;
    {
        const HostSignalsBlocked blocked;
        // Ownership stays here until creation succeeds; on failure the record is freed and the
        // body never runs. release() does not touch the record, so the thread may already have
        // deleted it.
        rc = pthread_create(&handle, &attr, &DetachedEntry, detached.get());
    }
    pthread_attr_destroy(&attr);
    if (rc == 0)
        detached.release();  // the thread owns it now
    return rc;
}

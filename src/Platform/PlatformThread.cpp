#include "Platform/PlatformThread.h"

#include <exception>

#include <QThread>

#include "ESS/ErrorsSubsystem.h"
#include "Platform/OsTryCatch.h"
#include "Utils/ThreadNames.h"

namespace Platform::detail
{
    // The Qt thread behind a Platform::Thread; its body is the owner's.
    class ThreadImpl : public QThread
    {
    public:
        explicit ThreadImpl(IThreadBody& owner) : m_owner(owner) {}

    private:
        void run() override { m_owner.ThreadBodyInternalImpl(); }

        IThreadBody& m_owner;
    };
}

Platform::Thread::Thread(const std::string& name, unsigned int stackSize)
    : m_name(MakeThreadName(name)), m_impl(std::make_unique<detail::ThreadImpl>(*this))
{
    if (stackSize != 0)
        m_impl->setStackSize(stackSize);
}

Platform::Thread::~Thread()
{
    try
    {
        m_impl->wait();
        m_impl.reset();
    }
    catch (...)
    {
        std::terminate();
    }
}

Platform::Thread::ThreadID Platform::Thread::getID() const
{
    ESS_ASSERT(m_id != 0);
    return m_id;
}

bool Platform::Thread::IsFinished() const
{
    return m_impl->isFinished();
}

void Platform::Thread::StartThread(Priority priority)
{
    m_impl->start(static_cast<QThread::Priority>(priority));
}

void Platform::Thread::WaitThreadEnd()
{
    m_impl->wait();
}

void Platform::Thread::ThreadBodyInternalImpl()
{
    m_id = GetCurrentThreadID();
    Utils::ThreadNames::Instance().Register(m_id, m_name);
    struct Unregister
    {
        ThreadID id;
        ~Unregister() { Utils::ThreadNames::Instance().Unregister(id); }
    } unregister{m_id};

    auto body = Utils::MakeExecuter([this]() { run(); });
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
    return name + "/" + Thread::GetCurrentThreadName();
}

std::string Platform::ThreadUtils::ThreadIdToStr(Thread::ThreadID id)
{
    return std::to_string(reinterpret_cast<std::uintptr_t>(id));
}

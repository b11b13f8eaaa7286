#include "Utils/ThreadAlloc.h"

#include "ESS/ErrorsSubsystem.h"

namespace
{
    thread_local boost::shared_ptr<Utils::IRawAlloc> g_threadScopedAllocator;
}

namespace Utils
{
    const boost::shared_ptr<IRawAlloc>& GetThreadAlloc() { return g_threadScopedAllocator; }

    void SetThreadAlloc(boost::shared_ptr<IRawAlloc> alloc) { g_threadScopedAllocator = std::move(alloc); }

    ThreadScopeAlloc::ThreadScopeAlloc(boost::shared_ptr<IRawAlloc> alloc)
        : m_prev(GetThreadAlloc()), m_cur(std::move(alloc))
    {
        SetThreadAlloc(m_cur);
    }

    ThreadScopeAlloc::~ThreadScopeAlloc() noexcept
    {
        ESS_ASSERT(GetThreadAlloc() == m_cur);
        SetThreadAlloc(m_prev.lock());
    }
}

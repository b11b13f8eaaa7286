#include "Utils/ThreadAlloc.h"

#include "ESS/ErrorsSubsystem.h"

namespace Utils
{
    void SetThreadAlloc(boost::shared_ptr<IRawAlloc> alloc) { ThreadAllocDetail::Slot() = std::move(alloc); }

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

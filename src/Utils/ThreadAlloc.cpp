#include "Utils/ThreadAlloc.h"

#include "ESS/ErrorsSubsystem.h"

namespace Utils
{
    namespace
    {
        // The calling thread's slot, made at its first use and released when the thread ends. The
        // current reference goes back to null first: whatever the allocator's destruction runs
        // sees no allocator.
        struct ThreadAllocSlot
        {
            ~ThreadAllocSlot()
            {
                ThreadAllocDetail::t_current = &ThreadAllocDetail::g_noAlloc.m_alloc;
            }

            boost::shared_ptr<IRawAlloc> m_alloc;
        };

        ThreadAllocSlot& ThreadAllocOwnSlot()
        {
            static thread_local ThreadAllocSlot slot;
            return slot;
        }
    }

    void SetThreadAlloc(boost::shared_ptr<IRawAlloc> alloc)
    {
        ThreadAllocSlot& slot = ThreadAllocOwnSlot();
        ThreadAllocDetail::t_current = &slot.m_alloc;
        slot.m_alloc = std::move(alloc);
    }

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

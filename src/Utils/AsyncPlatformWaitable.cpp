#include "Utils/AsyncPlatformWaitable.h"

#include <atomic>

#include "ESS/ErrorsSubsystem.h"
#include "Utils/ThreadRunFn.h"

namespace Utils
{
    namespace
    {
        class Impl : public IVirtualDestroy
        {
        public:
            Impl(std::unique_ptr<Platform::IBreakingWaitable>&& waitable, const AsyncWaitableSetup& setup)
                : m_waitable(std::move(waitable)), m_setup(setup)
            {
                ESS_ASSERT(m_waitable);
                const std::string name = m_setup.m_threadName.empty() ? "AsyncWaitable" : m_setup.m_threadName;
                m_thread = CreateThreadRunFn([this]() { Body(); }, name);
            }

            ~Impl() override
            {
                m_destroying.store(true);
                if (!m_setup.m_waitOnDestroy)
                {
                    if (m_waitable->BreakIsSupported())
                        m_waitable->Break();
                    else
                        m_stopPolling.store(true);
                }
                m_thread.reset();
            }

        private:
            bool WaitForEvent()
            {
                if (m_waitable->BreakIsSupported())
                    return m_waitable->Wait(Platform::c_infinite);
                while (!m_stopPolling.load())
                {
                    if (m_waitable->Wait(static_cast<Platform::Interval>(m_setup.m_pollIntervalMs)))
                        return true;
                }
                return false;
            }

            void Body()
            {
                if (WaitForEvent() && !m_destroying.load())
                    m_setup.m_callback.AsyncCall();
            }

            std::unique_ptr<Platform::IBreakingWaitable> m_waitable;
            AsyncWaitableSetup m_setup;
            std::unique_ptr<IVirtualDestroy> m_thread;
            std::atomic<bool> m_stopPolling{false};
            std::atomic<bool> m_destroying{false};
        };
    }

    std::unique_ptr<IVirtualDestroy> AsyncWaitable(std::unique_ptr<Platform::IBreakingWaitable>&& waitable,
                                                   const AsyncWaitableSetup& setup)
    {
        return std::make_unique<Impl>(std::move(waitable), setup);
    }
}

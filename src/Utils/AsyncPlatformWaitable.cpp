#include "Utils/AsyncPlatformWaitable.h"

#include <atomic>

#include "ESS/ErrorsSubsystem.h"
#include "Utils/ThreadRunFn.h"

namespace Utils
{
    namespace
    {
        // The step of a polling wait without a limit on a kind that cannot be stopped in the middle.
        constexpr Platform::Interval c_unboundedPollStepMs = 300;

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
                    Stop();
                m_thread.reset();
            }

        private:
            // Ends the running wait: a breakable one at once; a polling one after its running step,
            // and the polling kinds' own loop (a step may have no limit) within its poll period.
            void Stop()
            {
                if (m_waitable->BreakIsSupported())
                {
                    m_waitable->Break();
                    return;
                }
                m_stopPolling.store(true);
                if (m_waitable->BreakStopsPolling())
                    m_waitable->Break();
            }

            // One poll step. Without a limit only a polling kind waits unbounded (Stop breaks its
            // loop); any other kind waits in bounded steps, so stopping never waits for the event.
            Platform::Interval PollStep() const
            {
                if (m_setup.m_pollIntervalMs >= 0)
                    return static_cast<Platform::Interval>(m_setup.m_pollIntervalMs);
                return m_waitable->BreakStopsPolling() ? Platform::c_infinite : c_unboundedPollStepMs;
            }

            bool WaitForEvent()
            {
                if (m_waitable->BreakIsSupported())
                    return m_waitable->Wait(Platform::c_infinite);
                const Platform::Interval step = PollStep();
                while (!m_stopPolling.load())
                {
                    if (m_waitable->Wait(step))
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

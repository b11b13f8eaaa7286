#include "Utils/DelayInit.h"

#include <algorithm>

#include "ESS/ErrorsSubsystem.h"
#include "Utils/StartExitGate.h"

namespace Utils
{
    DelayInitHost& DelayInitHost::Inst()
    {
        // Never destroyed: an entry may still run the queue while the process's statics go.
        static DelayInitHost* const g_host = new DelayInitHost;
        return *g_host;
    }

    void DelayInitHost::Register(const Fn& fn, int priority)
    {
        if (!fn)
            ESS_HALT("f");
        m_queue.emplace_back(fn, priority);
    }

    void DelayInitHost::DoInit()
    {
        DoInit(ExitGate::Process());
    }

    void DelayInitHost::DoInit(ExitGate& exitGate)
    {
        ESS_ASSERT(!m_initDone);
        // An exit on another thread waits for the run (until its deadline) before the statics it
        // uses go; once it has begun, this thread touches nothing more.
        StartExitGate gate(exitGate);
        gate.StopIfClosed();

        std::stable_sort(m_queue.begin(), m_queue.end(),
                         [](const auto& a, const auto& b) { return a.second < b.second; });

        // Only the entries queued before the run are called. Each function is copied out first, so
        // a registration made from inside an initialiser (a broken contract) cannot move the function
        // that is running; such a late entry is dropped with the rest of the queue.
        const std::size_t count = m_queue.size();
        for (std::size_t i = 0; i < count; ++i)
        {
            Fn fn = m_queue[i].first;
            fn();
            gate.Step();  // newer than what the initialiser made
            gate.StopIfClosed();
        }

        m_queue.clear();
        m_initDone = true;
    }
}

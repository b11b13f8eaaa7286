#pragma once
// The handle of Platform::ExecuteProcess over an NSTask. Internal to the platform layer; shown to
// its tests, which also replace the pause between looks at the child.

#include <boost/function.hpp>

#include "Platform/MacImpl/NSTask.h"
#include "Platform/ProcessExecution.h"

namespace MacSpec
{
    class ProcExec : public Platform::IProcExec
    {
    public:
        explicit ProcExec(MacStandIn::NSTask* task) : m_task(task) {}  // takes the reference
        ~ProcExec() override;

        bool Wait(const Platform::Interval& interval) override;
        std::wstring Kill() override;

        MacStandIn::NSTask& Task() const { return *m_task; }

    private:
        MacStandIn::NSTask* const m_task;
    };

    // The pause of Wait (50 ms each); an empty function restores Platform::ThreadSleep.
    void SetProcExecPauseForTests(const boost::function<void (unsigned ms)>& pause);
}

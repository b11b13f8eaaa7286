/*
 * Starts child processes through NSTask and lets the caller wait for them or end them.
 * ExecuteProcess configures and launches a task, then hands its owner to the result, or returns
 * the exception's reason as the error. Wait polls the child in fixed steps, and Kill uses it to
 * give a terminated child a short time to go. The pause between looks can be replaced by a hook,
 * which is shared by all threads and guarded by a mutex.
 */
#include "Platform/MacImpl/ProcExec.h"

#include <map>
#include <mutex>

#include "Platform/MacImpl/CFObject.h"
#include "Platform/PlatformTime.h"

namespace
{
    const unsigned c_step = 50;     // ms between looks at the child
    const Platform::Interval c_killWait = 200;  // ms given to a terminated child

    std::mutex g_pauseMutex;
    boost::function<void (unsigned)> g_pause;

    void Pause(unsigned ms)
    {
        // The hook is copied under the lock and called outside it, so a long pause blocks no other
        // thread and the hook may itself be replaced meanwhile.
        boost::function<void (unsigned)> pause;
        {
            std::lock_guard<std::mutex> lock(g_pauseMutex);
            pause = g_pause;
        }
        if (pause)
            pause(ms);
        else
            Platform::ThreadSleep(ms);
    }

    void Release(CFStringRef s)
    {
        if (s != nullptr)
            CFRelease(s);
    }

    std::map<std::wstring, std::wstring> Entries(const QProcessEnvironment& environment)
    {
        std::map<std::wstring, std::wstring> entries;
        for (const QString& key : environment.keys())
            entries[key.toStdWString()] = environment.value(key).toStdWString();
        return entries;
    }

    void Configure(MacStandIn::NSTask& task, const std::wstring& path, const std::vector<std::wstring>& arguments,
                   const QProcessEnvironment& environment)
    {
        std::vector<CFStringRef> args;
        args.reserve(arguments.size());
        for (const std::wstring& a : arguments)
            args.push_back(MacSpec::CreateCFString(a));  // nil for text outside Unicode
        // Releases the argument strings on every way out, including an exception from one of the
        // task's setters.
        struct ReleaseAll
        {
            std::vector<CFStringRef>& list;
            ~ReleaseAll()
            {
                for (CFStringRef s : list)
                    Release(s);
            }
        } releaseArgs{args};
        const MacSpec::CFString launchPath(MacSpec::CreateCFString(path));
        task.setLaunchPath(launchPath.Get());
        task.setArguments(args);
        // An empty environment is not set at all, so the child inherits that of this process.
        if (!environment.isEmpty())
            task.setEnvironment(Entries(environment));
    }
}

void MacSpec::SetProcExecPauseForTests(const boost::function<void (unsigned)>& pause)
{
    std::lock_guard<std::mutex> lock(g_pauseMutex);
    g_pause = pause;
}

// Gives up this object's reference only; a child that still runs is not terminated.
MacSpec::ProcExec::~ProcExec() { CFRelease(m_task); }

bool MacSpec::ProcExec::Wait(const Platform::Interval& interval)
{
    long long left = static_cast<long long>(interval);
    for (;;)
    {
        if (!m_task->isRunning())
            return true;
        Pause(c_step);
        if (interval == Platform::c_infinite)
            continue;
        // The time is counted in whole steps: an interval of 120 goes 70, 20, -30 and so takes
        // three pauses, about 150 ms.
        left -= c_step;
        if (left <= 0)
            return false;
    }
}

std::wstring MacSpec::ProcExec::Kill()
{
    try
    {
        m_task->terminate();
        Wait(c_killWait);
        // Asked anew, since Wait does not look again after its last pause and the child may have
        // ended during it.
        return m_task->isRunning() ? L"Unable to kill the process." : L"";
    }
    catch (const MacStandIn::NSException& e)
    {
        return e.reason;
    }
}

Platform::ExecuteProcessResult Platform::ExecuteProcess(const std::wstring& path,
                                                        const std::vector<std::wstring>& arguments,
                                                        QProcessEnvironment environment)
{
    ExecuteProcessResult result;
    // Owned from the start, so the task is released when configuring or launching throws.
    std::unique_ptr<MacSpec::ProcExec> exec(new MacSpec::ProcExec(MacStandIn::NSTask::AllocInit()));
    try
    {
        Configure(exec->Task(), path, arguments, environment);
        exec->Task().launch();
    }
    catch (const MacStandIn::NSException& e)
    {
        result.m_error = e.reason;
        return result;
    }
    // Ownership passes to the result only after a successful launch.
    result.m_process.reset(exec.release());
    return result;
}

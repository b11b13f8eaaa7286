/*
 * Keeps the registered exception hooks and runs them for an exception, and also attaches stack
 * traces to exceptions. Registering, removing and processing take one recursive mutex, so a hook
 * that raises can enter again on its own thread. Hooks steer the walk by throwing: one exception
 * type ends it quietly, another passes through to the raiser, and everything else becomes an
 * assertion.
 */
#include <algorithm>
#include <list>

#include "ESS/ErrorsSubsystem.h"
#include "ESS/EssPrivate.h"
#include "Platform/PlatformStackTrace.h"
#include "Utils/StringUtils.h"

namespace ESS
{
    // While null, the platform's own stack trace is used.
    IExceptionStackTrace* g_pExceptionStackTraceHook = nullptr;
}

namespace
{
    using HooksList = std::list<ESS::ExceptionHook*>;

    // Created by the first registration and never deleted, so it outlives static destruction.
    HooksList* pHooksList = nullptr;

    // A hook that raises or throws on every call makes the chain run again on the same thread;
    // past this depth the nested runs skip the hooks so the original failure can still end.
    constexpr int c_maxChainDepth = 4;
    // Counted per thread. Runs entered at depths 0 to 3 call the hooks; a fifth nested run finds 4
    // and returns at once.
    thread_local int t_chainDepth = 0;

    // Being a destructor's work, the decrement also happens when a HookRethrow leaves the chain.
    struct DepthGuard
    {
        DepthGuard() { ++t_chainDepth; }
        ~DepthGuard() { --t_chainDepth; }
    };

    // The two control exceptions are caught ahead of the general handlers, which would otherwise
    // report them as hook failures.
    void CallHook(ESS::ExceptionHook* hook, const ESS::BaseException* exception, bool& stop)
    {
        try
        {
            hook->Hook(exception);
        }
        catch (const ESS::BreakHookChain&)
        {
            stop = true;
        }
        catch (const ESS::HookRethrow&)
        {
            throw;
        }
        catch (const std::exception& e)
        {
            ESS::DoAssert(L"Exception in exception hook, aborted\n" + Utils::LocaleStringToUnicode(e.what()),
                          ESS_HERE, true);
        }
        catch (...)
        {
            ESS::DoAssert(L"Exception in exception hook, aborted", ESS_HERE, true);
        }
    }
}

std::recursive_mutex& ESS::detail::EssMutex()
{
    static std::recursive_mutex* m = new std::recursive_mutex();  // never destroyed
    return *m;
}

void ESS::detail::RunHookChain(const BaseException* exception)
{
    // Tested before the guard is made, so a skipped run leaves the count alone.
    if (pHooksList == nullptr || t_chainDepth >= c_maxChainDepth)
        return;
    DepthGuard depth;
    bool stop = false;
    // A hook registered by a running hook goes to the front of the list, behind this walk, and is
    // first called in the next run.
    for (ExceptionHook* hook : *pHooksList)
    {
        CallHook(hook, exception, stop);
        if (stop)
            break;
    }
}

void ESS::RegisterHook(ExceptionHook* pHook)
{
    std::lock_guard<std::recursive_mutex> lock(detail::EssMutex());
    if (pHooksList == nullptr)
        pHooksList = new HooksList();
    ESS_ASSERT(pHook);
    auto p = std::find(pHooksList->begin(), pHooksList->end(), pHook);
    // A hook may be in the list once only; this is why removal can erase a single entry.
    if (p != pHooksList->end())
        ESS_HALT("p == m_list.end()");
    pHooksList->push_front(pHook);
}

void ESS::UnregisterHook(ExceptionHook* pHook)
{
    std::lock_guard<std::recursive_mutex> lock(detail::EssMutex());
    ESS_ASSERT(pHooksList);
    ESS_ASSERT(pHook);
    auto p = std::find(pHooksList->begin(), pHooksList->end(), pHook);
    if (p == pHooksList->end())
        ESS_HALT("p != m_list.end()");
    pHooksList->erase(p);
}

void ESS::ProcessHook(const BaseException* pE)
{
    // Held for the whole walk, so an exception processed on another thread waits until this chain
    // has ended.
    std::lock_guard<std::recursive_mutex> lock(detail::EssMutex());
    ESS_ASSERT(pE);
    detail::RunHookChain(pE);
}

void ESS::SetExceptionStackTrace(BaseException& exception)
{
    if (g_pExceptionStackTraceHook != nullptr)
        exception.SetStackTrace(g_pExceptionStackTraceHook->GetStackTrace(exception));
    else
        exception.SetStackTrace(Platform::GetStackTrace());
}

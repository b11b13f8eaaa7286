#include "Platform/CheckedDiv.h"

#include <mutex>
#include <set>

#include <signal.h>
#include <ucontext.h>

#include "Platform/OsTryCatch.h"
#include "Platform/PlatformMutex.h"
#include "Platform/PlatformThread.h"
#include "Utils/LockGuard.h"

namespace
{
    struct DivState
    {
        Platform::Mutex mutex;
        bool installed = false;
        struct sigaction previous {};  // valid once installed
        std::multiset<Platform::Thread::ThreadID> threads;
    };

    DivState g_state;  // made while the process loads

    // Raises DivByZero as if called from the faulting instruction (see RedirectToRaise).
    extern "C" [[noreturn]] __attribute__((used)) void BvCheckedDivRaise()
    {
        ESS_THROW(Utils::DivByZero, "Platform::DivByZero");
    }

#if defined(__x86_64__) && defined(__linux__)
    // Leaving a signal handler by an exception leaves the C library and the sanitizers believing
    // the handler still runs. Instead the handler returns into this stub, set up as a call made by
    // the faulting instruction: the exception then starts in ordinary code. The stub keeps its own
    // frame pointer so the unwinder finds the faulting frame whatever the stack's alignment was.
    extern "C" void BvCheckedDivTrampoline();
    asm(R"(
        .text
        .p2align 4
        .type BvCheckedDivTrampoline, @function
    BvCheckedDivTrampoline:
        .cfi_startproc
        pushq %rbp
        .cfi_def_cfa_offset 16
        .cfi_offset %rbp, -16
        movq %rsp, %rbp
        .cfi_def_cfa_register %rbp
        andq $-16, %rsp
        call BvCheckedDivRaise@PLT
        ud2
        .cfi_endproc
        .size BvCheckedDivTrampoline, .-BvCheckedDivTrampoline
    )");

    // The return address points just past the faulting instruction's first byte, so the unwinder's
    // look-up (return address - 1) lands on that instruction.
    bool RedirectToRaise(void* context)
    {
        auto* uc = static_cast<ucontext_t*>(context);
        greg_t& rip = uc->uc_mcontext.gregs[REG_RIP];
        greg_t& rsp = uc->uc_mcontext.gregs[REG_RSP];
        rsp -= static_cast<greg_t>(sizeof(greg_t));
        *reinterpret_cast<greg_t*>(rsp) = rip + 1;
        rip = reinterpret_cast<greg_t>(&BvCheckedDivTrampoline);
        return true;
    }
#else
    bool RedirectToRaise(void*) { return false; }
#endif

    bool IsFunction(const struct sigaction& sa)
    {
        if (sa.sa_flags & SA_SIGINFO)
            return sa.sa_sigaction != nullptr;
        return sa.sa_handler != SIG_DFL && sa.sa_handler != SIG_IGN;
    }

    void CallPrevious(const struct sigaction& previous, int sig, siginfo_t* info, void* context)
    {
        if (previous.sa_flags & SA_SIGINFO)
            previous.sa_sigaction(sig, info, context);
        else
            previous.sa_handler(sig);
    }

    // Returning would only repeat the faulting instruction: the default disposition ends it.
    void EndWithDefault(int sig)
    {
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        sigemptyset(&dfl.sa_mask);
        sigaction(sig, &dfl, nullptr);
        raise(sig);
    }
}

void RaiiDivSignal::InstallCheckedDiv()
{
    Utils::LockGuard lock(g_state.mutex);
    if (!g_state.installed)
    {
        struct sigaction sa {};
        sa.sa_sigaction = &RaiiDivSignal::SignalHandler;
        sa.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGFPE, &sa, &g_state.previous);
        g_state.installed = true;
    }
    g_state.threads.insert(Platform::GetCurrentThreadID());
}

void RaiiDivSignal::UninstallCheckedDiv()
{
    Utils::LockGuard lock(g_state.mutex);
    std::multiset<Platform::Thread::ThreadID>& t = g_state.threads;
    const auto i = t.find(Platform::GetCurrentThreadID());
    ESS_ASSERT(i != t.end());
    t.erase(i);
}

void RaiiDivSignal::SignalHandler(int sig, siginfo_t* info, void* context)
{
    if (sig != SIGFPE)
        return;
    struct sigaction previous {};
    {
        // A plain scope lock: Utils::LockGuard allocates on its way out, which a handler must not.
        std::lock_guard<Platform::Mutex> lock(g_state.mutex);
        if (g_state.threads.count(Platform::GetCurrentThreadID()) != 0)
        {
            if (RedirectToRaise(context))
                return;
            BvCheckedDivRaise();  // unlocks as it leaves
        }
        previous = g_state.previous;
    }
    if (IsFunction(previous))
        CallPrevious(previous, sig, info, context);
    else
        EndWithDefault(sig);
}

void Platform::HandleCheckedDiv(Utils::IExecutor& executor) { executor.Execute(); }

#pragma once
// Checked division: an integer division by zero on a thread that registered itself raises
// Utils::DivByZero ("Platform::DivByZero") instead of ending the process with SIGFPE.
//
//  - A thread registers and unregisters itself only (RaiiDivSignal; registrations are counted).
//    The first registration of the process installs the handler of SIGFPE, which then stays.
//  - The division has to sit in code built to unwind out of its faulting instruction and holding
//    nothing that needs cleaning up in that frame: Platform::CheckedDivide is such code.
//  - On a thread that never registered, SIGFPE goes to the previous handler when that was a
//    function; otherwise the default disposition comes back and the signal is raised again, which
//    ends the process.
//  - Platform::HandleCheckedDiv runs the executor directly, once.

#include <signal.h>

#include <boost/noncopyable.hpp>

#include "ESS/ErrorsSubsystem.h"

namespace Utils
{
    class IExecutor;

    ESS_TYPEDEF(DivByZero);
}

// Registers the calling thread for its lifetime (the statics work without an object).
class RaiiDivSignal : boost::noncopyable
{
public:
    RaiiDivSignal() { InstallCheckedDiv(); }
    ~RaiiDivSignal() { UninstallCheckedDiv(); }

    static void InstallCheckedDiv();
    // Removes one registration of the calling thread; none is the fatal "i != t.end()".
    static void UninstallCheckedDiv();
    // The handler of SIGFPE (other signals are ignored); installed with SA_SIGINFO | SA_NODEFER.
    static void SignalHandler(int sig, siginfo_t* info, void* context);
};

namespace Platform
{
    void HandleCheckedDiv(Utils::IExecutor& executor);

    // numerator / denominator, in code that a registered thread's DivByZero can leave.
    int CheckedDivide(int numerator, int denominator);
    long long CheckedDivide(long long numerator, long long denominator);
}

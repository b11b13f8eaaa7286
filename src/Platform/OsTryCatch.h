#pragma once
// Guarded execution: run code whose exceptions must not escape, and get back a record of what
// escaped (null when nothing did). Callers hand a non-null record to ESS::HaltOnUnexpected.

#include <memory>
#include <utility>

#include "Utils/ExceptionInfo.h"
#include "Utils/IBasicInterface.h"

namespace Utils
{
    class AtomicInt;

    class IExecutor : public IBasicInterface
    {
    public:
        virtual void Execute() = 0;
    };

    template<class Fn>
    class ExecuterWrapper : public IExecutor
    {
    public:
        explicit ExecuterWrapper(Fn fn) : m_fn(std::move(fn)) {}
        void Execute() override { m_fn(); }

    private:
        Fn m_fn;
    };

    template<class Fn>
    ExecuterWrapper<Fn> MakeExecuter(Fn fn) { return ExecuterWrapper<Fn>(std::move(fn)); }
}

namespace Platform
{
    enum OsTryCatchType
    {
        OsTryCatchAlways = 0,        // always guarded
        OsTryCatchUnlessMaxDiag = 1, // guarded unless the OS allows maximal diagnostics
    };

    extern Utils::AtomicInt g_osxDetected;
    extern Utils::AtomicInt g_osxAllowMaxDiagnostic;

    std::unique_ptr<Utils::ExceptionInfo> OsTryCatch(Utils::IExecutor& executor, OsTryCatchType type);
    std::unique_ptr<Utils::ExceptionInfo> TryCatchShared(Utils::IExecutor& executor, bool noCatch);

    // Runs fn guarded (kind 0) and halts the process naming 'where' if anything escaped.
    template<class Fn>
    void RunGuarded(Fn fn, const std::wstring& where);
}

#include "ESS/ErrorsSubsystem.h"

template<class Fn>
void Platform::RunGuarded(Fn fn, const std::wstring& where)
{
    auto exec = Utils::MakeExecuter(std::move(fn));
    std::unique_ptr<Utils::ExceptionInfo> info = OsTryCatch(exec, OsTryCatchAlways);
    if (info)
        ESS::HaltOnUnexpected(*info, where);
}

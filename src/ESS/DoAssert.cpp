/*
 * Ends the process with a report on a broken contract or an escaped exception. DoAssert builds an
 * Assertion, gives it a stack trace, runs the hooks and hands the text to ExitWithMessage.
 * HaltOnUnexpected describes the escaped exception and goes the same way.
 */
#include "ESS/ErrorsSubsystem.h"
#include "ESS/EssPrivate.h"
#include "Platform/PlatformExit.h"
#include "Utils/ExceptionInfo.h"
#include "Utils/StringUtils.h"

std::wstring ESS::ToWide(const std::string& text)
{
    return Utils::LocaleStringToUnicode(text);
}

bool ESS::DoAssert(const std::wstring& text, const CppLocation& location, bool runHooks)
{
    Assertion assertion(text, location);

    // Held until the process ends; only a HookRethrow unwinding from the hooks releases it.
    std::unique_lock<std::recursive_mutex> hold(detail::EssMutex());
    SetExceptionStackTrace(assertion);
    if (runHooks)
    {
        std::lock_guard<std::recursive_mutex> second(detail::EssMutex());
        detail::RunHookChain(&assertion);
    }
    const std::wstring report = assertion.WhatMsg();
    // release gives up ownership without unlocking, so another thread that asserts now waits at
    // the mutex.
    hold.release();
    Platform::ExitWithMessage(report, text, nullptr);
}

void ESS::HaltOnUnexpected(const Utils::ExceptionInfo& info, const std::wstring& where)
{
    std::wstring text = L"Halt on unexpected exception";
    if (!where.empty())
        text += L" at location " + where;
    text += L"\n" + info.ToString() + L"\n";
    DoAssert(text, ESS_HERE, true);
}

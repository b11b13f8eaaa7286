/*
 * Decides what a failed check leads to. DoProcess asks the current hook: if assertions are
 * enabled, as in the default hook, the process ends through DoAssert; otherwise the hook may
 * request a report with a stack trace, and the caller gets false. A per-thread flag for disabling
 * stack traces is also kept here.
 */
#include "ESS/EssAssertElse.h"



#include "Platform/PlatformStackTrace.h"
#include "Utils/ExceptionInfo.h"

namespace
{
    class DefaultHook : public ESS::AssertElse::IHook
    {
        bool EnableAssertions() override { return true; }
        bool NeedInformation(const ESS::CppLocation&) override { return false; }
        // Not reached from DoProcessImpl, which asserts first because EnableAssertions returns
        // true.
        void PutInformation(const std::wstring&) override { ESS_UNIMPLEMENTED; }
    };

    DefaultHook* g_pDefaultHook = new DefaultHook();  // lives for the whole process
    ESS::AssertElse::IHook* g_pHook = nullptr;

    thread_local bool t_stackTraceDisabled = false;

    std::wstring Report(const char* expression, const ESS::CppLocation& location,
                        const boost::function<std::wstring ()>& info)
    {
        return fmt::format(L"Assertion '{}' failed at '{}'; info '{}'",
                           ESS::AssertElse::ToStr(expression),
                           ESS::AssertElse::ToStr(location.ToString()), info());
    }

    bool DoProcessImpl(const char* expression, const ESS::CppLocation& location,
                       const boost::function<std::wstring ()>& info)
    {
        ESS::AssertElse::IHook& hook = ESS::AssertElse::GetHook();
        if (hook.EnableAssertions())
            ESS::DoAssert(Report(expression, location, info), ESS_HERE, true);
        // Leaves before Report, so info is not called when its text is not wanted.
        if (!hook.NeedInformation(location))
            return false;
        std::wstring text = Report(expression, location, info);
        text += fmt::format(L"; stack:\n{}", ESS::AssertElse::ToStr(Platform::GetStackTrace()));
        hook.PutInformation(text);
        return false;
    }
}

bool ESS::ThreadStackTraceDisabled() { return t_stackTraceDisabled; }

void ESS::SetThreadStackTraceDisabled(bool disabled) { t_stackTraceDisabled = disabled; }

ESS::ExceptionStackTraceScopedDisabler::ExceptionStackTraceScopedDisabler()
    : m_saved(ThreadStackTraceDisabled())
{
    SetThreadStackTraceDisabled(true);
}

ESS::ExceptionStackTraceScopedDisabler::~ExceptionStackTraceScopedDisabler()
{
    // Restores the saved value, not false, so that an inner disabler does not end the effect of an
    // outer one.
    SetThreadStackTraceDisabled(m_saved);
}

ESS::AssertElse::IHook& ESS::AssertElse::GetHook()
{
    if (g_pHook != nullptr)
        return *g_pHook;
    ESS_ASSERT(g_pDefaultHook);
    return *g_pDefaultHook;
}

void ESS::AssertElse::SetHook(IHook& hook)
{
    ESS_ASSERT((g_pHook == 0) && "you can set hook only once");
    g_pHook = &hook;
}

std::wstring ESS::AssertElse::ToStr(const std::string& text)
{
    std::wstring w;
    w.reserve(text.size());
    // Widens each byte with its sign and decodes nothing: 'A' stays 65, while byte 0xE9 is widened
    // from -23.
    for (char c : text)
        w += static_cast<wchar_t>(static_cast<signed char>(c));
    return w;
}

bool ESS::AssertElse::DoProcess(const char* expression, const CppLocation& location,
                                const boost::function<std::wstring ()>& info)
{
    try
    {
        return DoProcessImpl(expression, location, info);
    }
    catch (const std::exception& e)
    {
        // A HookRethrow from a hook run by DoAssert is a std::exception too, so it lands here and
        // leads to a second assertion.
        HaltOnUnexpected(Utils::ExceptionInfo(e), std::wstring());
    }
}

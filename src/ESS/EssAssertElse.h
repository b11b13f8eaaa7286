#pragma once
// Soft assertions: a failed check is handed to a replaceable policy. With the default policy it is
// fatal like ESS_ASSERT; a policy may instead only collect the report, and the caller then runs its
// recovery branch. Usage:  if (!ESS_ASSERT_ELSE(p != nullptr, "no item {}", id)) return fallback;

#include <string>

#include <boost/function.hpp>
#include <fmt/format.h>
#include <fmt/xchar.h>

#include "ESS/ErrorsSubsystem.h"

namespace ESS
{
    // Per-thread switch asking that exceptions raised on this thread carry no stack trace.
    bool ThreadStackTraceDisabled();
    void SetThreadStackTraceDisabled(bool disabled);

    // Disables stack traces on the calling thread for its lifetime; restores the previous value.
    class ExceptionStackTraceScopedDisabler : public Utils::IVirtualDestroy
    {
    public:
        ExceptionStackTraceScopedDisabler();
        ~ExceptionStackTraceScopedDisabler() override;
        ExceptionStackTraceScopedDisabler(const ExceptionStackTraceScopedDisabler&) = delete;
        ExceptionStackTraceScopedDisabler& operator=(const ExceptionStackTraceScopedDisabler&) = delete;

    private:
        bool m_saved;
    };
}

namespace ESS::AssertElse
{
    class IHook : public Utils::IBasicInterface
    {
    public:
        virtual bool EnableAssertions() = 0;                         // true: failures are fatal
        virtual bool NeedInformation(const CppLocation& location) = 0;
        virtual void PutInformation(const std::wstring& text) = 0;
    };

    IHook& GetHook();
    void SetHook(IHook& hook);  // once per process

    // Each byte of a narrow text becomes one wide character (as a signed char).
    std::wstring ToStr(const std::string& text);

    bool DoProcess(const char* expression, const CppLocation& location,
                   const boost::function<std::wstring ()>& info);

    namespace detail
    {
        inline std::wstring Info(const char* format) { return ToStr(format); }
        inline std::wstring Info(const std::string& format) { return ToStr(format); }
        inline std::wstring Info(const wchar_t* format) { return format; }
        inline std::wstring Info(const std::wstring& format) { return format; }

        template<class... Args>
        std::wstring Info(const std::string& format, const Args&... args)
        { return ToStr(fmt::format(fmt::runtime(format), args...)); }
        template<class... Args>
        std::wstring Info(const char* format, const Args&... args)
        { return ToStr(fmt::format(fmt::runtime(format), args...)); }
        template<class... Args>
        std::wstring Info(const std::wstring& format, const Args&... args)
        { return fmt::format(fmt::runtime(format), args...); }
        template<class... Args>
        std::wstring Info(const wchar_t* format, const Args&... args)
        { return fmt::format(fmt::runtime(format), args...); }
    }

    // Returns false (the caller recovers) when it returns at all.
    template<class Format, class... Args>
    bool Process(const char* expression, const CppLocation& location, const Format& format,
                 const Args&... args)
    {
        return DoProcess(expression, location, [&]() { return detail::Info(format, args...); });
    }
}

// True when cond holds; otherwise the policy decides, and false sends the caller into recovery.
#define ESS_ASSERT_ELSE(cond, ...) \
    ((cond) || ::ESS::AssertElse::Process(#cond, ESS_HERE, __VA_ARGS__))

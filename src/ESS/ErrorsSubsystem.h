#pragma once
// The error subsystem: the exception family, the exception hook chain, raising, fatal assertions.
//
// Contract:
//  - Exceptions are never thrown directly: ESS_THROW / ESS::DoException build the object, record
//    its stack trace, run the hooks (newest registration first) and throw a copy.
//  - A broken contract is ESS_ASSERT / ESS::DoAssert: hooks run, the report goes to the standard
//    error stream through Platform::ExitWithMessage and the process aborts.
//  - Any thread may raise, assert, register or unregister; hooks run on the raising thread under
//    one process-wide recursive mutex.

#include <exception>
#include <string>

#include <boost/any.hpp>

#include "ESS/CppLocation.h"
#include "Utils/IBasicInterface.h"

namespace Utils { class ExceptionInfo; }

namespace ESS
{
    // Root of every exception the system throws. what() is the UTF-8 form of WhatMsg().
    class BaseException : public std::exception
    {
    public:
        BaseException(const std::wstring& message, const CppLocation& location,
                      const boost::any& payload = boost::any());

        const char* what() const noexcept override;

        // "Exception " [\n>>>\n msg \n<<<\n] type " in thread " info [" @ " location]
        // ["\n* Stack trace *\n" trace]
        std::wstring WhatMsg() const;

        void SetStackTrace(const std::string& trace);
        const std::string& StackTrace() const { return m_stackTrace; }

        std::string Location() const { return m_location.ToString(); }
        const CppLocation& GetLocation() const { return m_location; }
        const std::wstring& getTextMessage() const { return m_message; }
        const boost::any& Payload() const { return m_payload; }

        // '"' message '"' then "\n\n" (flag) or " @ ", then the location text.
        std::wstring UserMsgAndLocation(bool newLines) const;

        // The calling thread's stack trace; the flag has no effect.
        static std::string GetStack(bool unused = false);

    private:
        CppLocation m_location;
        std::wstring m_message;
        boost::any m_payload;
        std::string m_stackTrace;
        mutable std::string m_whatCache;  // filled by the first what(), cleared by SetStackTrace
    };

#define ESS_DECLARE_EXCEPTION_CLASS(Name, Base) \
    class Name : public Base { using EssBaseT = Base; public: using EssBaseT::EssBaseT; }

    ESS_DECLARE_EXCEPTION_CLASS(Exception, BaseException);
    ESS_DECLARE_EXCEPTION_CLASS(Assertion, BaseException);
    ESS_DECLARE_EXCEPTION_CLASS(NoReturnException, BaseException);
    ESS_DECLARE_EXCEPTION_CLASS(TutException, BaseException);
    ESS_DECLARE_EXCEPTION_CLASS(BreakHookChain, Exception);
    ESS_DECLARE_EXCEPTION_CLASS(HookRethrow, Exception);

    // Traits an exception class may derive from besides its exception base.
    class IExceptionTrait : public Utils::IBasicInterface {};
    class INonTraceable : public IExceptionTrait {};
    class INoStackTrace : public IExceptionTrait {};

    // "<name> (<id>)" for the calling thread, or the id alone when it has no registered name.
    std::string CurrentThreadInfo();

    // ---- hook chain -------------------------------------------------------------------------

    // Sees every raised exception and every failed assertion. Throw BreakHookChain to skip the
    // older hooks, HookRethrow (or a subclass) to replace the exception being raised.
    class ExceptionHook
    {
    public:
        ExceptionHook() = default;
        ExceptionHook(const ExceptionHook&) = delete;
        ExceptionHook& operator=(const ExceptionHook&) = delete;
        virtual ~ExceptionHook() = default;
        virtual void Hook(const BaseException* exception) = 0;
    };

    void RegisterHook(ExceptionHook* hook);
    void UnregisterHook(ExceptionHook* hook);
    void ProcessHook(const BaseException* exception);

    // Replaceable source of stack traces (installed by the application framework).
    class IExceptionStackTrace : public Utils::IBasicInterface
    {
    public:
        virtual std::string GetStackTrace(const BaseException& exception) = 0;
    };
    extern IExceptionStackTrace* g_pExceptionStackTraceHook;

    void SetExceptionStackTrace(BaseException& exception);

    // ---- raising ----------------------------------------------------------------------------

    template<class T>
    [[noreturn]] bool RaiseException(T& exception)
    {
        SetExceptionStackTrace(exception);
        ProcessHook(&exception);
        throw T(exception);
    }

    template<class T>
    [[noreturn]] bool DoException(const std::wstring& message, const CppLocation& location)
    {
        T e(message, location, boost::any());
        RaiseException(e);
    }

    template<class T>
    [[noreturn]] bool DoExceptionPayload(const CppLocation& location, const std::wstring& message,
                                         const boost::any& payload)
    {
        T e(message, location, payload);
        RaiseException(e);
    }

    // ---- fatal assertions -------------------------------------------------------------------

    std::wstring ToWide(const std::string& text);

    // Never returns, except that a HookRethrow thrown by a hook propagates out of it.
    [[noreturn]] bool DoAssert(const std::wstring& text, const CppLocation& location, bool runHooks);

    // Ends the process for an exception that escaped a guarded region named by 'where'.
    [[noreturn]] void HaltOnUnexpected(const Utils::ExceptionInfo& info, const std::wstring& where);

    namespace detail
    {
        inline const std::wstring& Wide(const std::wstring& s) { return s; }
        inline std::wstring Wide(const wchar_t* s) { return s; }
        inline std::wstring Wide(const std::string& s) { return ToWide(s); }
        inline std::wstring Wide(const char* s) { return ToWide(s); }
    }
}

// Fatal assertion on a condition; the report carries the condition's source text.
#define ESS_ASSERT(cond) \
    do { if (!(cond)) ::ESS::DoAssert(::ESS::ToWide(#cond), ESS_HERE, true); } while (false)

// Fatal assertion with a given text (narrow or wide).
#define ESS_HALT(text) ::ESS::DoAssert(::ESS::detail::Wide(text), ESS_HERE, true)

#define ESS_UNIMPLEMENTED ESS_HALT("Unimplemented!")

// Raise exception class T with a message (narrow or wide).
#define ESS_THROW(T, msg) ::ESS::DoException<T>(::ESS::detail::Wide(msg), ESS_HERE)
#define ESS_THROW_PAYLOAD(T, msg, payload) \
    ::ESS::DoExceptionPayload<T>(ESS_HERE, ::ESS::detail::Wide(msg), (payload))

// For paths that must not be reached (behind a call that never returns).
#define ESS_NO_RETURN ESS_THROW(::ESS::NoReturnException, "No return!")

// A self-test's check: when cond does not hold, raises ESS::TutException whose text is the
// condition as written. ESS_TUT_CHECK_TEXT names the text itself, for a check whose code differs
// from the condition it stands for (a call made through a test seam).
#define ESS_TUT_CHECK(cond) \
    do { if (!(cond)) ESS_THROW(::ESS::TutException, #cond); } while (false)
#define ESS_TUT_CHECK_TEXT(cond, text) \
    do { if (!(cond)) ESS_THROW(::ESS::TutException, text); } while (false)

// Declares a recoverable exception class derived from ESS::Exception (or from Base).
#define ESS_TYPEDEF(Name) ESS_DECLARE_EXCEPTION_CLASS(Name, ::ESS::Exception)
#define ESS_TYPEDEF_FULL(Name, Base) ESS_DECLARE_EXCEPTION_CLASS(Name, Base)

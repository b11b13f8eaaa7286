#pragma once
// Stack traces ("<n> <symbol>\n" a frame, at most 32 frames) and readable type names.

#include <string>

#include "Utils/IBasicInterface.h"

namespace Platform
{
    // The application's say on stack traces, installed by its error-handling set-up. Nothing on
    // this platform reads it: traces are always built (StackTraceEnabled) and no debug symbols are
    // loaded (StackTraceTime: milliseconds taken, and from where).
    class IStackTraceHook : public Utils::IBasicInterface
    {
    public:
        virtual bool StackTraceEnabled() const = 0;
        virtual void StackTraceTime(unsigned long long ms, const std::string& from) const = 0;
    };
    extern IStackTraceHook* g_pStackTraceHook;  // null by default; not owned

    void GetStackTrace(std::string& out);
    std::string GetStackTrace();

    // "N3ESS9ExceptionE" -> "ESS::Exception"; template arguments are dropped.
    std::string FormatTypeidName(const char* name);

    // ("Utils::Fsm", "State") -> "N5Utils3Fsm5StateE"
    std::string MakeEnumTypeid(const std::string& scope, const std::string& name);

    namespace detail
    {
        // The readable symbol of one backtrace_symbols line.
        std::string demangle(const char* line);
    }
}

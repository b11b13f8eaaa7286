#pragma once
// Stack traces ("<n> <symbol>\n" a frame, at most 32 frames) and readable type names.

#include <string>

namespace Platform
{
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

#pragma once
// Records prefixed with the source location that wrote them, optionally only the first time that
// location is reached ("trace once", registered in the node's log root). The location text is
// "@\"<file>:<line> in <function>\"" with every "..\" and then every "../" removed.
// Any thread.

#include <string>

#include <fmt/core.h>

#include "BvLogV2/BvLogStreamV2.h"
#include "BvLogV2/Log.h"

namespace ESS { struct CppLocation; }

namespace BvLogV2
{
    class Tracer
    {
    public:
        static std::string LocationToStr(const ESS::CppLocation& location);

        // True when 'once' is false; otherwise true only the first time the location is seen.
        static bool CheckTraceOnce(const ESS::CppLocation& location, bool once, const Log& log);

        // The node's stream with the location and a blank written into it; inactive when the
        // location was traced before (with 'once'). The check runs before the level is looked
        // at: a location reached while its tag is off counts as seen.
        static Stream Trace(const ESS::CppLocation& location, bool once, const Log& log, const Tag& tag);

        // One record "<location> <message>". An inactive tag writes nothing and leaves the
        // location unseen. Arguments are formatted into the message as Log::Add does.
        template<class... TArgs>
        static void Trace(const ESS::CppLocation& location, bool once, const Log& log, const Tag& tag,
                          const char* message, const TArgs&... args)
        {
            if (!Prepare(location, once, log, tag, message != nullptr))
                return;
            if constexpr (sizeof...(TArgs) == 0)
                Write(location, log, tag, message);
            else
            {
                std::string text;
                if (!TryFormat(text, message, fmt::make_format_args(args...)))
                    return log.Add(tag, message, args...);  // writes the format error
                Write(location, log, tag, text.c_str());
            }
        }

        template<class... TArgs>
        static void Trace(const ESS::CppLocation& location, bool once, const Log& log, const Tag& tag,
                          const wchar_t* message, const TArgs&... args)
        {
            if (!Prepare(location, once, log, tag, message != nullptr))
                return;
            if constexpr (sizeof...(TArgs) == 0)
                Write(location, log, tag, message);
            else
            {
                std::wstring text;
                if (!TryFormat(text, message,
                               fmt::make_format_args<fmt::buffer_context<wchar_t>>(detail::WideArg(args)...)))
                    return log.Add(tag, message, args...);
                Write(location, log, tag, text.c_str());
            }
        }

    private:
        // "pMsg != 0" when the message is null; then the level and the trace-once checks.
        static bool Prepare(const ESS::CppLocation& location, bool once, const Log& log, const Tag& tag,
                            bool hasMessage);
        static void Write(const ESS::CppLocation& location, const Log& log, const Tag& tag, const char* message);
        static void Write(const ESS::CppLocation& location, const Log& log, const Tag& tag, const wchar_t* message);
        static bool TryFormat(std::string& out, const char* format, fmt::format_args args);
        static bool TryFormat(std::wstring& out, const wchar_t* format, detail::WideFormatArgs args);
    };
}

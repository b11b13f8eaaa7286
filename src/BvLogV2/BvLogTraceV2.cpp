/*
 * Writes records that begin with a source location and decides whether a trace-once location may
 * still write. The stream form of Trace asks CheckTraceOnce and then opens the node's stream; the
 * message forms pass through Prepare, then TryFormat when there are arguments, then Write. The
 * locations already seen are kept by the node's log root, so nothing is stored here.
 */
#include "BvLogV2/BvLogTraceV2.h"

#include <exception>

#include <boost/algorithm/string/erase.hpp>
#include <fmt/format.h>
#include <fmt/xchar.h>

#include "BvLogV2/LogRoot.h"
#include "ESS/CppLocation.h"
#include "ESS/ErrorsSubsystem.h"

namespace BvLogV2
{
    std::string Tracer::LocationToStr(const ESS::CppLocation& location)
    {
        std::string text = location.ToString();
        // Takes out every occurrence, not just leading ones: "../../src/a.cpp" becomes
        // "src/a.cpp".
        boost::algorithm::erase_all(text, "..\\");
        boost::algorithm::erase_all(text, "../");
        return "@\"" + text + "\"";
    }

    bool Tracer::CheckTraceOnce(const ESS::CppLocation& location, bool once, const Log& log)
    {
        if (!once)
            return true;
        return log.Root().CheckTraceOnce(location, log);
    }

    Stream Tracer::Trace(const ESS::CppLocation& location, bool once, const Log& log, const Tag& tag)
    {
        if (!CheckTraceOnce(location, once, log))
            return Stream(Stream::PutFn());
        Stream stream = log.Output(tag);
        stream << LocationToStr(location) << " ";
        return stream;
    }

    bool Tracer::Prepare(const ESS::CppLocation& location, bool once, const Log& log, const Tag& tag,
                         bool hasMessage)
    {
        if (!hasMessage)
            ESS_HALT("pMsg != 0");
        // Tested before CheckTraceOnce, because that call registers the location: the other way
        // round, a message dropped for its level would use up the location's only record.
        if (!log.Active(tag.Level()))
            return false;
        return CheckTraceOnce(location, once, log);
    }

    void Tracer::Write(const ESS::CppLocation& location, const Log& log, const Tag& tag, const char* message)
    {
        const std::string text = LocationToStr(location) + " " + message;
        log.Add(tag, text.c_str());
    }

    void Tracer::Write(const ESS::CppLocation& location, const Log& log, const Tag& tag, const wchar_t* message)
    {
        // The location is narrow text and has to be converted before it can be joined to the wide
        // message.
        const std::wstring text = StringToWString(LocationToStr(location)) + L" " + message;
        log.Add(tag, text.c_str());
    }

    bool Tracer::TryFormat(std::string& out, const char* format, fmt::format_args args)
    {
        // A bad format string must not throw out of a logging call. On false the caller hands the
        // same format and arguments to Log::Add, which writes the error.
        try
        {
            out = fmt::vformat(format, args);
            return true;
        }
        catch (const std::exception&)
        {
            return false;
        }
    }

    bool Tracer::TryFormat(std::wstring& out, const wchar_t* format, detail::WideFormatArgs args)
    {
        try
        {
            out = fmt::vformat(fmt::wstring_view(format), args);
            return true;
        }
        catch (const std::exception&)
        {
            return false;
        }
    }
}

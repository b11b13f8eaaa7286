#pragma once
// The fallback debug log: a line log usable from the lowest layers before the main log exists.
// Lines go to "<temp folder>/debug_log_<executable stem>.txt" (UTF-8, a byte-order mark when the
// file is new, appended to otherwise; opened owner-only, never through a symbolic link) until the
// main log installs a redirect; from then on every line goes to the redirect instead.
//
// Never reports a failure: a file that cannot be opened means later lines are dropped (creation is
// tried once). Every operation holds one process-wide, non-recursive lock, also while the redirect
// runs, so a redirect must not write to this log. Lines written before the executable name is
// recorded (Utils::ExeName) are dropped: the file has no name yet.

#include <string>

#include <boost/function.hpp>

namespace boost { namespace posix_time { class ptime; } }

namespace Utils
{
    class DebugLogFile
    {
    public:
        using RedirectFn = boost::function<void (const std::wstring&)>;

        // withTime: "<local time>: " in front (ignored by the redirect).
        static void Write(const std::wstring& text, bool withTime);
        static void Write(const std::string& text, bool withTime);  // bytes widened one by one

        static void SetRedirect(const RedirectFn& fn);  // empty fn: fatal "fn"; replaces a previous one

        // The file's path (needs the executable name).
        static std::wstring FilePath();

        // "2026-12-11 14:03:07.042 12/11/2026": the time prefix's form.
        static std::wstring TimeText(const boost::posix_time::ptime& t);

        DebugLogFile() = delete;
    };
}

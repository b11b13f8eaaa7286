/*
 * Ends the process on a fatal error, telling registered handles before and after the report is
 * written. A depth counter that is never lowered marks an exit begun while another is in progress;
 * such an exit skips the handles, writes its own report and aborts. Each path of ExitWithMessage
 * ends in AssertRtn, so it does not return.
 */
#include "Platform/PlatformExit.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <iostream>

#include <boost/date_time/posix_time/posix_time.hpp>

#include "Utils/Notification.h"
#include "Utils/StringUtils.h"

namespace
{
    using ExitNotification =
        Utils::Notification<Platform::ExitInformation, Utils::details::NotificationStrategyThreadUnsafe>;

    ExitNotification& ExitHandles()
    {
        // Kept on the heap so that a fatal exit during static destruction still finds a live list.
        static ExitNotification* list = new ExitNotification();  // never destroyed
        return *list;
    }

    bool g_recursiveExit = false;   // set once the first fatal exit reaches its second notification
    std::atomic<int> g_exitDepth{0};  // fatal exits in progress (bounds re-entry from a handle)

    // The system library's assertion line, then abort.
    [[noreturn]] void AssertRtn(const std::wstring& text)
    {
        std::cerr << "Assertion failed: (" << Utils::WstringToUtf8(text)
                  << "), function , file , line 0." << std::endl;
        // abort runs no destructors or atexit functions, so all output must be written before it.
        std::abort();
    }

    void WriteReport(const std::wstring& text)
    {
        const std::string now =
            boost::posix_time::to_simple_string(boost::posix_time::second_clock::local_time());
        std::cerr << std::endl << std::endl << "Aborted! " << now << std::endl
                  << Platform::PlatformShared::ToString(text) << std::endl;
    }
}

Utils::NotificationHandle Platform::SetExitHandle(const boost::function<void (const ExitInformation&)>& fn)
{
    ESS_ASSERT(fn);
    return ExitHandles().CreateHandle([fn](ExitInformation info) { fn(info); });
}

void Platform::NotifyExitHandles(const ExitInformation& information)
{
    ExitHandles().NotifyAll(information);
}

void Platform::ExitWithMessage(const std::wstring& report, const std::wstring& message,
                               const SysExceptionInfoBase* sysInfo)
{
    PlatformShared::ExitWithMessage(report, message, sysInfo);
}

void Platform::PlatformShared::ExitWithMessage(const std::wstring& report, const std::wstring& message,
                                               const SysExceptionInfoBase* sysInfo)
{
    // Only the report gets a substitute when empty; handles receive the message unchanged, even if
    // empty.
    const std::wstring text = report.empty() ? std::wstring(L"<no description>") : report;
    // A fatal exit started from inside an exit handle must not notify the handles again.
    const bool nested = g_exitDepth.fetch_add(1) > 0;
    ExitInformation info{0, text, message, sysInfo};
    if (!nested)
        NotifyExitHandles(info);
    WriteReport(text);
    // If a stage 0 handle fails fatally, the inner call aborts here, so stage 1 is not sent at
    // all.
    if (g_recursiveExit || nested)
    {
        std::cerr << std::endl << "Recursive exit!" << std::endl;
        AssertRtn(text);
    }
    g_recursiveExit = true;
    info.stage = 1;
    NotifyExitHandles(info);
    AssertRtn(text);
}

void Platform::AppAbort(const std::wstring& text) { AssertRtn(text); }

// Returns raise's result, 0 on success, if SIGTERM is handled, ignored or blocked; by default the
// signal ends the process.
int Platform::AppExit() { return std::raise(SIGTERM); }

void Platform::ShowConsolWindow() {}

void Platform::HideConsolWindow() {}

std::string Platform::PlatformShared::ToString(const std::wstring& text)
{
    // U+00E9 becomes byte 0xE9, but U+0416 becomes 0x16. AssertRtn writes UTF-8 instead, so the
    // two lines can differ for the same text.
    std::string s;
    s.reserve(text.size());
    for (wchar_t c : text)
        s += static_cast<char>(static_cast<unsigned char>(c & 0xFF));
    return s;
}

/*
 * Writes log lines to a file that is opened at the first line for which the executable name is
 * known, or hands them to an installed redirect. Both Write forms end in the wide one, which tries
 * the redirect, then the file, and drops the line when neither is there. SetRedirect takes the
 * same lock, so the target cannot change while a line is being delivered.
 */
#include "Utils/DebugLogFile.h"

#include <exception>
#include <mutex>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <fmt/format.h>
#include <fmt/xchar.h>

#include <QString>

#include "ESS/ErrorsSubsystem.h"
#include "Platform/PlatformMutex.h"
#include "Platform/PlatformProcess.h"
#include "Utils/ExeName.h"
#include "Utils/TextFileWriter.h"

namespace Utils
{
    namespace
    {
        // Constant-initialised, so usable from any static constructor or destructor.
        Platform::Mutex g_lock;
        // Both are created once and never destroyed: the log serves until the process ends.
        DebugLogFile::RedirectFn* g_pRedirect = nullptr;
        TextFileWriter* g_pFile = 0;
        // Set after the one attempt to open the file, even if that failed; a null g_pFile with
        // this flag set therefore means that there is no file to write to.
        bool g_initDone = false;

        void CreateFileRecord()
        {
            ESS_ASSERT(g_pFile == 0);
            try
            {
                g_pFile = new TextFileWriter(QString::fromStdWString(DebugLogFile::FilePath()), true, true,
                                             false, "UTF-8", true);
            }
            catch (const std::exception&)
            {
                // No file: later lines are dropped.
            }
        }
    }

    void DebugLogFile::Write(const std::wstring& text, bool withTime)
    {
        std::lock_guard<Platform::Mutex> lock(g_lock);
        if (g_pRedirect != nullptr)
        {
            (*g_pRedirect)(text);
            return;
        }

        if (!g_initDone)
        {
            // Returns with g_initDone still false, so a later line tries again once ExeName::Init
            // has run; FilePath needs that record.
            if (!ExeName::IsInited())
                return;
            CreateFileRecord();
            g_initDone = true;
        }
        if (g_pFile == 0)
            return;

        std::wstring line;
        if (withTime)
            line = TimeText(boost::posix_time::microsec_clock::local_time()) + L": ";
        line += text;
        g_pFile->Write(QString::fromStdWString(line), true);
    }

    void DebugLogFile::Write(const std::string& text, bool withTime)
    {
        std::wstring wide;
        wide.reserve(text.size());
        // Going through unsigned char keeps a byte above 127 positive: 0xE9 becomes character 0xE9
        // instead of a sign-extended value where char is signed.
        for (char c : text)
            wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
        Write(wide, withTime);
    }

    void DebugLogFile::SetRedirect(const RedirectFn& fn)
    {
        if (!fn)
            ESS_HALT("fn");
        std::lock_guard<Platform::Mutex> lock(g_lock);
        if (g_pRedirect == nullptr)
            g_pRedirect = new RedirectFn(fn);
        else
            *g_pRedirect = fn;
    }

    std::wstring DebugLogFile::FilePath()
    {
        const boost::filesystem::path name =
            L"debug_log_" + ExeName::Instance().GetExeName().stem().wstring() + L".txt";
        return (Platform::GetTempDirectory() / name).wstring();
    }

    std::wstring DebugLogFile::TimeText(const boost::posix_time::ptime& t)
    {
        const auto d = t.date();
        const auto tod = t.time_of_day();
        // Ticks are scaled to milliseconds and cut, not rounded: at 1000000 ticks a second, 42917
        // ticks give 42917 * 1000 / 1000000 = 42, printed as 042.
        const auto ms = tod.fractional_seconds() * 1000 / boost::posix_time::time_duration::ticks_per_second();
        return fmt::format(L"{:04}-{:02}-{:02} {:02}:{:02}:{:02}.{:03} {:02}/{:02}/{:04}",
                           static_cast<int>(d.year()), static_cast<int>(d.month()), static_cast<int>(d.day()),
                           tod.hours(), tod.minutes(), tod.seconds(), ms,
                           static_cast<int>(d.month()), static_cast<int>(d.day()), static_cast<int>(d.year()));
    }
}

#include "Utils/StartExitGate.h"

#include <atomic>
#include <condition_variable>
#include <cwchar>
#include <iterator>
#include <locale>
#include <mutex>
#include <string>
#include <thread>

#include <boost/filesystem/path.hpp>

#include <QDate>
#include <QLocale>
#include <QRegExp>
#include <QString>
#include <QTextCodec>

#include "Utils/BoundedExitRegistration.h"
#include "Utils/QtFuncMetaType.h"

namespace Utils
{
    namespace
    {
        // Never destroyed: the exiting thread's handler and the starting threads use them at any
        // moment of the exit.
        struct Gate
        {
            std::mutex mutex;
            std::condition_variable ended;
            int starts = 0;  // under mutex
        };

        Gate& TheGate()
        {
            static Gate* const g_gate = new Gate;
            return *g_gate;
        }

        // Set before the handler reads the count: a start counts itself in before it looks.
        std::atomic<bool> g_exitBegun{false};

        // A static made while the program (or the module) starts, before any library static made
        // lazily: an exit destroys it after all of those. A start that finds it destroyed comes
        // after an exit that has gone past the statics, still running its oldest handlers (a
        // sanitizer's end of run may take a second) and so still taking registrations.
        std::atomic<bool> g_staticsGone{false};
        struct StaticsSentinel
        {
            ~StaticsSentinel() { g_staticsGone.store(true); }
        };
        const StaticsSentinel g_staticsSentinel;

        thread_local int t_startsOnThisThread = 0;
        thread_local bool t_exiting = false;  // this thread runs the exit

        void OnExit()
        {
            t_exiting = true;
            g_exitBegun.store(true);
            // An exit begun by the starting thread itself (an initialiser's fatal end) waits for
            // nothing; nor does one on another thread once the limit has passed.
            if (t_startsOnThisThread > 0)
                return;
            Gate& gate = TheGate();
            std::unique_lock<std::mutex> lock(gate.mutex);
            gate.ended.wait_for(lock, StartExitGate::c_waitLimit, [&gate]() { return gate.starts == 0; });
        }

        // false when an exit has gone past the statics: its handler has run (g_exitBegun), the
        // sentinel is destroyed, or the exit has run its whole list (it takes no more). Also
        // between the groups of library statics: the start stops there.
        bool Register()
        {
            // Bounded: a start registers a few times, and once per step (a group of library
            // statics, a delayed initialiser) only while the framework starts.
            static BoundedExitRegistration g_registration{&OnExit, 256};
            return g_registration.Register() && !g_exitBegun.load() && !g_staticsGone.load();
        }

        // Constant-initialised, trivially destroyed: no exit handler of its own.
        std::mutex g_prepareMutex;
    }

    StartExitGate::StartExitGate()
    {
        {
            Gate& gate = TheGate();
            std::lock_guard<std::mutex> lock(gate.mutex);
            ++gate.starts;
        }
        ++t_startsOnThisThread;
        // Closed: an exit has gone past the statics already; nothing is touched.
        m_open = Register() && PrepareLibraryStatics(&Register) && Register();
        if (!m_open)
            g_exitBegun.store(true);
    }

    StartExitGate::~StartExitGate()
    {
        --t_startsOnThisThread;
        Gate& gate = TheGate();
        std::lock_guard<std::mutex> lock(gate.mutex);
        if (--gate.starts == 0)
            gate.ended.notify_all();
    }

    void StartExitGate::Step()
    {
        if (m_open)
            m_open = Register();
        if (!m_open)
            g_exitBegun.store(true);
    }

    bool StartExitGate::ExitBegun()
    {
        return g_exitBegun.load() || g_staticsGone.load();
    }

    void StartExitGate::WaitForExitIfUnderWay(std::chrono::milliseconds limit)
    {
        // Never on the exiting thread: its own handlers' failures are theirs to handle.
        if (t_exiting || (t_startsOnThisThread == 0 && !g_exitBegun.load()))
            return;
        const auto until = std::chrono::steady_clock::now() + limit;
        while (!g_exitBegun.load() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!g_exitBegun.load())
            return;
        // The exit's handler waits for the starts under way: this one is no longer.
        if (t_startsOnThisThread > 0)
        {
            Gate& gate = TheGate();
            std::lock_guard<std::mutex> lock(gate.mutex);
            gate.starts -= t_startsOnThisThread;
            t_startsOnThisThread = 0;
            gate.ended.notify_all();
        }
        for (;;)
            std::this_thread::sleep_for(std::chrono::hours(1));
    }

    bool PrepareLibraryStatics(bool (*goOn)())
    {
        // In the order they are made.
        static void (*const c_groups[])() = {
            // The conversion facets of the global locale and of Boost.Filesystem's path locale (a
            // wide path's conversion, as the executable's path and the media module's launch do),
            // and Boost.Filesystem's "." and ".." paths (an extension's lookup, as the log files'
            // names do).
            []() {
                (void)std::use_facet<std::codecvt<wchar_t, char, std::mbstate_t>>(std::locale());
                (void)boost::filesystem::path(std::wstring(L"prepare")).string();
                (void)boost::filesystem::path("prepare.log").extension();
            },
            // Qt's default locale (QString::arg and QString::number use it).
            []() { (void)QString("%1").arg(QLocale().toString(1)); },
            // QRegExp's cache of compiled patterns (the start-up's file cleaning and log set-up
            // match with them): made when the first pattern is let go.
            []() { (void)QRegExp("prepare").exactMatch("prepare"); },
            // Qt's text codecs (the configuration's JSON reader asks for UTF-16, the log files for
            // UTF-8), under the codec list's own mutex.
            []() {
                (void)QTextCodec::codecForName("UTF-16");
                (void)QTextCodec::codecForLocale();
            },
            // Qt's meta-type registry, under its own lock, with the framework's function type (its
            // delayed initialiser registers it; queued connections look types up there).
            []() { (void)FuncMetaTypeId(); },
            // Qt's calendar registry, under its own lock (the log's file names format the date).
            []() { (void)QDate(2000, 1, 1).toString(QStringLiteral("yyyy")); },
        };
        static bool s_made[std::size(c_groups)] = {};  // under g_prepareMutex

        std::lock_guard<std::mutex> lock(g_prepareMutex);
        for (std::size_t i = 0; i < std::size(c_groups); ++i)
        {
            if (s_made[i])
                continue;
            c_groups[i]();
            s_made[i] = true;
            if (goOn != nullptr && !goOn())
                return false;
        }
        return true;
    }
}

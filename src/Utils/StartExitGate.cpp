#include "Utils/StartExitGate.h"

#include <cwchar>
#include <iterator>
#include <locale>
#include <mutex>
#include <string>

#include <boost/filesystem/path.hpp>

#include <QDate>
#include <QLocale>
#include <QRegExp>
#include <QString>
#include <QTextCodec>

#include "Utils/QtFuncMetaType.h"

namespace Utils
{
    namespace
    {
        // Constant-initialised, trivially destroyed: no exit handler of its own.
        std::mutex g_prepareMutex;
    }

    StartExitGate::StartExitGate(ExitGate& gate) : m_call(gate)
    {
        m_open = gate.RegisterAndLook() && PrepareLibraryStatics([&gate]() { return gate.RegisterAndLook(); }) &&
                 gate.RegisterAndLook();
    }

    void StartExitGate::Step()
    {
        if (m_open)
            m_open = m_call.Gate().RegisterAndLook();
    }

    void StartExitGate::StopIfClosed()
    {
        if (!m_open)
            m_call.Gate().Stop(m_call);
    }

    bool PrepareLibraryStatics(const std::function<bool ()>& goOn)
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
            if (goOn && !goOn())
                return false;
        }
        return true;
    }
}

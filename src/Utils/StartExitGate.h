#pragma once
// A start that an exit on another thread may meet: the framework's delayed initialisers, which a
// host, the host emulator and the entry-mode launcher run for themselves.
//
// The start is a call under way on the exit gate (ExitGate, the process's by default): the exit
// waits for it, until the exit's one deadline at the latest. The start registers the gate's
// handler before it touches anything, again after each group of library statics it would make
// lazily (PrepareLibraryStatics, made here in that order), and after each step it reports (Step:
// a delayed initialiser). So whenever the exit begins, the handler runs before the statics the
// start uses go. Statics a start met already made (by the host) are older than every
// registration. A start that finds the exit begun stops (StopIfClosed): it touches nothing more,
// its call leaves the count and its thread waits for the process's end.
//
// The library statics are made once per process, under a lock of our own: starts on two threads
// at once make them one after the other (Qt's own locks are invisible to ThreadSanitizer).
// Owner: the thread that starts; any thread, several at once.

#include <functional>

#include "Utils/ExitGate.h"

namespace Utils
{
    class StartExitGate
    {
    public:
        // Counts the start in, registers the handler, makes the library statics (registering
        // after each group the first time). When the exit has begun, makes nothing: see Open.
        explicit StartExitGate(ExitGate& gate = ExitGate::Process());
        ~StartExitGate() = default;  // counts the start out
        StartExitGate(const StartExitGate&) = delete;
        StartExitGate& operator=(const StartExitGate&) = delete;

        // false once the gate found the exit begun: the start must touch nothing more.
        bool Open() const { return m_open; }
        // After a step of the start that may have made statics of its own (a delayed
        // initialiser): registers the handler again, newer than them, and looks.
        void Step();
        // When closed: the start leaves the count and the thread waits for the process's end
        // (with the process's gate, never returns). Open: returns at once.
        void StopIfClosed();

    private:
        ExitGate::Call m_call;
        bool m_open = true;
    };

    // The library statics that starts and the threads they start would make lazily: the conversion
    // facets of the global locale and of Boost.Filesystem's path locale, Qt's default locale, its
    // text codecs, QRegExp's cache of compiled patterns, the meta-type registry and the calendar
    // registry, group by group. 'goOn' (may be empty) is called after each group made; when it
    // answers false the rest is left unmade and the answer is false (a later call makes it). Each
    // group once per process; a second caller waits for the first.
    bool PrepareLibraryStatics(const std::function<bool ()>& goOn = {});
}

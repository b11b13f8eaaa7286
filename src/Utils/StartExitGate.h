#pragma once
// A start that an exit on another thread may meet: the framework's delayed initialisers, which a
// host, the host emulator and the entry-mode launcher run for themselves.
//
// Exit handlers and the destructors of statics are one list, run newest first by the exiting
// thread; one registered while the list runs is run next. The gate registers its handler before
// the start touches anything, again after each group of library statics the start would make
// lazily (PrepareLibraryStatics, made here in that order), and after each step the start reports
// (Step: a delayed initialiser). So whenever the exit begins, the handler runs before the statics
// the start uses go: it marks the exit as begun and waits, bounded (c_waitLimit), for the start
// to end. Statics a start met already made (by the host) are older than every registration of the
// gate. A start that comes after an exit has gone past the statics touches nothing.
//
// The library statics are made once per process, under a lock of our own: starts on two threads
// at once make them one after the other (Qt's own locks are invisible to ThreadSanitizer).
// Owner: the thread that starts; any thread, several at once. Nothing here is ever destroyed.

#include <chrono>

namespace Utils
{
    class StartExitGate
    {
    public:
        static constexpr std::chrono::milliseconds c_waitLimit{5000};

        // Counts the start in, registers the handler, makes the library statics (registering
        // after each group the first time). When an exit has gone past the statics already,
        // makes nothing: see Open.
        StartExitGate();
        ~StartExitGate();  // counts the start out
        StartExitGate(const StartExitGate&) = delete;
        StartExitGate& operator=(const StartExitGate&) = delete;

        // false once the gate found an exit gone past the statics (its handler run, the statics'
        // sentinel, a static made before any library static, destroyed, or the exit's whole list
        // run so that it takes no registration): the start must touch nothing more.
        bool Open() const { return m_open; }
        // After a step of the start that may have made statics of its own (a delayed
        // initialiser): registers the handler again, newer than them.
        void Step();

        // An exit has run the handler or destroyed the statics' sentinel.
        static bool ExitBegun();
        // A library lookup that came back empty during a start may be an exit's doing: the statics
        // went before the handler, newer than them, ran (an exit begun before the start). On a
        // thread inside a start, or once an exit has begun, waits (bounded) for the handler; when
        // it has run, the calling thread waits for the process's end and never returns. Otherwise
        // (and always on the exiting thread itself) returns at once (the lookup's failure is real).
        static void WaitForExitIfUnderWay(std::chrono::milliseconds limit = std::chrono::milliseconds(1000));

    private:
        bool m_open = true;
    };

    // The library statics that starts and the threads they start would make lazily: the conversion
    // facets of the global locale and of Boost.Filesystem's path locale, Qt's default locale, its
    // text codecs, QRegExp's cache of compiled patterns, the meta-type registry and the calendar
    // registry, group by group. 'goOn' (may be null) is called after each group made; when it answers
    // false the rest is left unmade and the answer is false (a later call makes it). Each group
    // once per process; a second caller waits for the first.
    bool PrepareLibraryStatics(bool (*goOn)() = nullptr);
}

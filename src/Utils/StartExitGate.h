#pragma once
// A start that an exit on another thread may meet: the framework's delayed initialisers, which a
// host, the host emulator and the entry-mode launcher run for themselves, and the plug-in's entry.
//
// Exit handlers and the destructors of statics are one list, run newest first by the exiting
// thread; one registered while the list runs is run next. The gate registers its handler before
// the start touches anything, and again after each group of library statics the start would make
// lazily (PrepareLibraryStatics, made here in that order). So whenever the exit begins, the
// handler runs before the statics the start uses go: it marks the exit as begun and waits,
// bounded (c_waitLimit), for the start to end. The statics the start makes later are the
// framework's own never-destroyed holders. Statics a start met already made (by the host) are
// older than every registration of the gate.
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
        // after each group the first time).
        StartExitGate();
        ~StartExitGate();  // counts the start out
        StartExitGate(const StartExitGate&) = delete;
        StartExitGate& operator=(const StartExitGate&) = delete;

        // An exit has run the handler.
        static bool ExitBegun();
        // A library lookup that came back empty during a start may be an exit's doing: the statics
        // went before the handler, newer than them, ran (an exit begun before the start). On a
        // thread inside a start, or once an exit has begun, waits (bounded) for the handler; when
        // it has run, the calling thread waits for the process's end and never returns. Otherwise
        // (and always on the exiting thread itself) returns at once (the lookup's failure is real).
        static void WaitForExitIfUnderWay(std::chrono::milliseconds limit = std::chrono::milliseconds(1000));
    };

    // The library statics that starts and the threads they start would make lazily: the conversion
    // facets of the global locale and of Boost.Filesystem's path locale, Qt's default locale, its
    // text codecs and QRegExp's cache of compiled patterns. 'after' (may be null) is called after
    // each group, while they are first made. Once per process; a second caller waits for the first.
    void PrepareLibraryStatics(void (*after)() = nullptr);
}

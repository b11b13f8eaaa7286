#pragma once
// Registry of named entry modes: alternative main functions chosen by name at start-up.
//
// Each mode is registered by a static AppEntryItem in the file that implements it; the item joins
// the registry when the delayed initialisers run (a duplicate name is then fatal). AppEntryRun
// runs one on the calling thread with the command-line arguments. The registry is filled once and
// read afterwards; it has no lock. Messages go to standard output, one flushed line each.

#include <iosfwd>
#include <string>

#include <boost/function.hpp>
#include <boost/noncopyable.hpp>

namespace Utils
{
    class ArgStringList;

    extern const char* const c_entrySwitch;  // "/entry"

    class AppEntryItem : boost::noncopyable
    {
    public:
        using RunFn = boost::function<int (const ArgStringList&)>;

        // Queues the registration with the delayed initialisers (priority 0).
        AppEntryItem(const std::string& name, const RunFn& fn, bool keepConsole);
    };

    // Runs the named mode with the main command line of Utils::ExeName (argv[0] removed). In debug
    // mode "/entry <name>" at the front of the arguments picks the mode instead; an empty given
    // name means "entry_help", an empty name after "/entry" is refused. An unknown or refused name
    // prints the list of modes and returns -1. A thread the mode cannot start
    // (Platform::ThreadStartError) prints "AppEntry: <name>: <the error's text>" and returns 1; any
    // other exception escaping the mode halts the process ("Utils::AppEntry::Run").
    int AppEntryRun(const std::string& name, bool debugMode);

    // The same with a given command line (argv[0] first) and output stream.
    int AppEntryRun(const std::string& name, bool debugMode, int argc, char** argv, std::ostream& out);

    namespace AppEntryRegistry
    {
        // Adds an item at once (what the delayed initialiser of an AppEntryItem does).
        void Add(const std::string& name, const AppEntryItem::RunFn& fn, bool keepConsole);
        bool Contains(const std::string& name);
    }
}

#pragma once
// A host scenario: commands run in order against a loaded plug-in module, each given as one
// argument with ':' between its fields ("entry:VirtualChannelEntryEx", "link-pause:2"). Commands
// run on a host thread ("HostMain" unless a "thread" command picks another) and the program waits
// for each before the next. The commands are the rows of one table (Commands(), in Scenario.cpp):
// name, form, one line of help and handler; the parser looks names up there and the program's
// help prints it, so adding a command is adding a row. The form declares the fields and their
// kinds (FieldForm.h): they are checked before the handler runs, and a field missing, unreadable
// or too many refuses the command; a row may add a check of its values that needs nothing but
// their text (a rate of 0). The table is never destroyed (an exit on another thread may come while
// it is read). Commands the scenario does not know go to its extension (the remote peer's
// "peer-..." commands), which runs them on the program's main thread and checks them with its own
// table.
//
// Run checks every command's name, fields and values before it runs the first, so a typo at the
// end stops the scenario before anything is done. It returns 0, 2 for a command it does not know or
// cannot run, 3 when a wait timed out, 5 when the host failed the connection (an entry returned
// 0: "connection_failed=1") with commands still to run ("not_run=<the next command>: ..."; the
// scenario ends there; a failed connection with nothing left to run ends it with 0). A command that cannot run for a reason it can name prints
// "error=<command>: <reason>" and "bad_command=<command>": a field that is missing, unreadable
// (quoted) or surplus, a remote-peer command without the peer (--peer), a name no table knows (all
// found before the first command runs), what the module or the host lacks for it (found when it
// runs).

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "HelpTable.h"
#include "Host.h"
#include "HostChildren.h"
#include "HostThread.h"

namespace HostEmu
{
    class Scenario
    {
    public:
        Scenario(Host& host, void* module, std::ostream& out);
        ~Scenario();

        int Run(const std::vector<std::string>& commands);  // a cap of "fd-cap" lifted at the end

        // Runs the commands this scenario does not know; returns a status as Run's commands do.
        // The check throws std::invalid_argument for a command the extension would refuse without
        // running it (a name it does not know, fields or values it does not take).
        using Extension = std::function<int (const std::vector<std::string>& fields)>;
        using ExtensionCheck = std::function<void (const std::vector<std::string>& fields)>;
        void SetExtension(Extension extension, ExtensionCheck check)
        {
            m_extension = std::move(extension);
            m_extensionCheck = std::move(check);
        }
        // Hears every move of the module's clock ("advance-clock"): 'move' just before the module's
        // clock moves (the remote peer's clock moves with it, its time-outs not yet looked at),
        // 'look' once the command's log text came (its time-outs due by then run out).
        struct ClockFollower
        {
            std::function<void (std::uint32_t ms)> move;
            std::function<void ()> look;
        };
        void SetClockFollower(ClockFollower follower) { m_clockFollower = std::move(follower); }

        using Fields = std::vector<std::string>;  // fields[0] is the command's name
        // A command: its name, the fields after it as typed, one line of help, what runs it (on the
        // scenario's calling thread; a status as Run's) and, where the form does not say all, what
        // checks its values before any command runs (throws std::invalid_argument saying why).
        struct Command
        {
            const char* name;
            const char* form;  // ":<n>", "[:<server>]", "" for none: the fields, checked (FieldForm.h)
            const char* help;
            int (*run)(Scenario& scenario, const Fields& fields);
            void (*check)(const Fields& fields) = nullptr;
        };
        static const std::vector<Command>& Commands();
        static std::vector<HelpRow> Help();

    private:
        int RunAll(const std::vector<std::string>& commands);
        // Prints "<label>=<KiB>" for the line of /proc/self/status that starts with key; 0.
        int PrintMemory(const char* key, const char* label);
        // Throws for a command Execute would refuse without running it (std::invalid_argument,
        // std::out_of_range for a field missing).
        void Check(const Fields& fields) const;
        // Runs one command on the current thread; returns the status (1: stop, no error).
        int Execute(const Fields& fields);
        int CallEntry(const Fields& fields);
        int CallEntryAsync(const Fields& fields);
        int ExitInWrite(const Fields& fields);
        int InitEvent(std::uint32_t event);
        int Connect(const Fields& fields, bool wait);
        int Exit(const Fields& fields);
        int Send(const Fields& fields);
        int SendNumbers(const Fields& fields);
        int Chunk(const Fields& fields);
        int Finish(const std::string& count, std::uint32_t event, bool newestFirst);
        // Waits until the log files hold the text 'times' times in all.
        int WaitLogged(const std::string& text, std::size_t times);
        int WaitWrites(const Fields& fields);
        int WaitOutstanding(const Fields& fields);
        int WaitedForWrites(bool came);  // 0, or 3 with the time-out reported
        int ReadByte(const Fields& fields);
        int AdvanceClock(const Fields& fields);
        int LinkPause(const Fields& fields);
        int ResetPeakMemory();
        void OnCurrentThread(const std::function<void ()>& fn);
        HostThread& CurrentHostThread();  // throws for "main"
        // Stops and joins a host thread that a "thread" command started; throws for any other name.
        int EndThread(const std::string& name);
        int HoldOpen(const std::string& text);
        int WaitOpenHeld();
        int Reload();

        Host& m_host;
        void* m_module;
        std::ostream& m_out;
        std::size_t m_chunkSize = 1600;
        std::uint32_t m_nextSeq = 0;
        std::string m_thread = "HostMain";
        std::map<std::string, std::unique_ptr<HostThread>> m_threads;
        Extension m_extension;
        ExtensionCheck m_extensionCheck;
        ClockFollower m_clockFollower;
        std::mutex m_heldMutex;
        std::condition_variable m_heldCond;
        bool m_openHeld = false;  // under m_heldMutex
        std::unique_ptr<HostChildren> m_children;  // while host-children runs
    };

    std::vector<std::string> SplitFields(const std::string& command);
    // A whole number of 32 bits (decimal digits); std::invalid_argument quoting the text for
    // anything else (NumberField.h).
    std::uint32_t Number(const std::string& text);
}

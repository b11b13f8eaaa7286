/*
 * Runs a scenario, a list of text commands such as "send:100:3", against an emulated host and a
 * loaded plug-in module. RunAll first checks the commands in order and runs none if one is
 * malformed, then looks each up in the table of Commands() and calls its handler; a name not in
 * the table goes to an extension, if one is set. A handler returns 0 to go on, and another status
 * ends the scenario: 1 connection failed, 2 bad command, 3 a wait or check that ran out of time, 4
 * a failed reload. Calls into the host or the module mostly go through OnCurrentThread, so the
 * last "thread" command decides which thread makes them. Results go to m_out as key=value lines,
 * and the sending commands share one chunk size and one running sequence number.
 */
#include "Scenario.h"

#include <dlfcn.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "DescriptorCap.h"
#include "FieldForm.h"
#include "HostChildren.h"
#include "NoThread.h"
#include "LogFiles.h"
#include "NumberField.h"
#include "ProcessExit.h"
#include "ProcessView.h"

namespace HostEmu
{
    namespace
    {
        // The help texts of the waiting commands state this limit as 30 s, so they have to change
        // with it.
        constexpr auto c_waitLimit = std::chrono::seconds(30);
        // The host failed the connection with commands still to run.
        constexpr int c_connectionFailedStatus = 5;

        // The fields from 'first' on (the second by default), joined by ':' again (a text that may
        // hold colons).
        std::string Rest(const std::vector<std::string>& fields, std::size_t first = 1)
        {
            // A missing field throws std::out_of_range here, which RunAll reports as "a field is
            // missing". Example: "wait-log:a:b" was split into "wait-log", "a" and "b", and this
            // gives "a:b" back.
            std::string text = fields.at(first);
            for (std::size_t i = first + 1; i < fields.size(); ++i)
                text += ":" + fields[i];
            return text;
        }

        // A rate the link-rate command takes: not 0, which would take the host's link away.
        std::uint64_t LinkRate(const std::string& text)
        {
            // Runs twice for a link-rate command: once in the check before any command runs, so
            // that a bad rate stops the scenario early, and again when the command's turn comes.
            const std::uint64_t rate = ByteRate(text, true);
            if (rate == 0)
                throw std::invalid_argument("a rate of 0 bytes a second");
            return rate;
        }

        // A pause the link-pause command takes. Longer than a year is refused: the steady clock's
        // nanoseconds hold a pause of about 290 years from now, and nothing here needs more.
        std::chrono::milliseconds PauseLength(const std::string& text)
        {
            constexpr double c_longestSeconds = 365.0 * 24 * 3600;
            const double number = DecimalNumber(text, "seconds");
            if (number > c_longestSeconds)
                throw std::invalid_argument("'" + text + "' is more seconds than a pause may last (at most 31536000, a year)");
            // The cast cuts off what is below a millisecond: 1.2345 seconds become 1234 ms, and
            // 0.0004 seconds become 0, which the command takes as the end of a pause.
            return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::duration<double>(number));
        }

        // "<fd>=<target>" lines for those of 0, 1 and 2 that are open: read without opening
        // anything, which would take a free one of them.
        std::string StandardStreams()
        {
            std::string lines;
            for (int fd = 0; fd <= 2; ++fd)
            {
                char target[4096];
                const std::string link = "/proc/self/fd/" + std::to_string(fd);
                // readlink adds no terminating zero and returns the length, so the string below is
                // built from n. A closed descriptor has no link in /proc/self/fd: the call gives
                // -1 and the number is left out of the lines.
                const ssize_t n = ::readlink(link.c_str(), target, sizeof target);
                if (n > 0)
                    lines += std::to_string(fd) + "=" + std::string(target, static_cast<std::size_t>(n)) + "\n";
            }
            return lines;
        }

        // Goes past m_out straight to the descriptors, so this text can come out ahead of what
        // m_out still has in its buffer. The text and its line feed go in one call for each
        // descriptor.
        void WriteStandardStreams(const std::string& text)
        {
            const std::string line = text + "\n";
            for (const int fd : {STDOUT_FILENO, STDERR_FILENO})
            {
                const ssize_t written = ::write(fd, line.data(), line.size());  // closed: nowhere
                (void)written;
            }
        }

        // Tells the two forms of entry apart by name alone: "VirtualChannelEntryEx" is extended,
        // "VirtualChannelEntry" is not. The callers choose the function type to cast the symbol to
        // by this answer, so an export whose name does not follow the rule would be called with
        // the wrong arguments. The size test also keeps size() - 2 from wrapping on a short name.
        bool IsExtended(const std::string& entry)
        {
            return entry.size() > 2 && entry.compare(entry.size() - 2, 2, "Ex") == 0;
        }

        // Atomic because the handler may interrupt any thread that does not block SIGCHLD while
        // another one reads the count. It counts runs of the handler, not children: a SIGCHLD that
        // arrives while one is already pending is merged with it, so two children that end close
        // together may add only 1.
        std::atomic<int> g_sigChld{0};  // SIGCHLD the process got since "subreaper"

        // A host that adopts the orphans of its descendants and hears of every child's end.
        int BecomeSubreaper()
        {
            // prctl is variadic and reads its arguments as unsigned long, hence the L on each
            // constant: a plain int would not be sure to fill the width it reads.
            if (::prctl(PR_SET_CHILD_SUBREAPER, 1L, 0L, 0L, 0L) != 0)
                throw std::system_error(errno, std::generic_category(), "prctl");
            // Zeroed, so no further signals are blocked while the handler runs. SA_NOCLDWAIT stays
            // off too: a child that ends remains a zombie until something in the process waits for
            // it, and such zombies are what ReportChildren looks for.
            struct sigaction action{};
            // A lambda without captures turns into the plain function pointer that sigaction
            // needs, which is why the counter is a global.
            action.sa_handler = [](int) { g_sigChld.fetch_add(1); };
            // System calls that can be restarted go on after the handler instead of failing with
            // EINTR, so a child's end does not disturb reads and writes of the other threads.
            action.sa_flags = SA_RESTART;
            ::sigaction(SIGCHLD, &action, nullptr);
            return 0;
        }

        // This process's children once none of them is a zombie (or the wait's limit has passed).
        int ReportChildren(std::ostream& out)
        {
            const auto end = std::chrono::steady_clock::now() + c_waitLimit;
            // Looks, then decides, then sleeps 10 ms, so the children are looked at at least once.
            // Nothing here reaps a child: the loop relies on other code of the process to wait for
            // the zombies.
            for (;;)
            {
                // Built anew in each round, so what is printed is the last look and not a mix of
                // several.
                std::string list;
                int zombies = 0;
                for (const pid_t child : ChildrenOf(::getpid()))
                {
                    // A child can be gone between the listing and this read. Its state is then '?'
                    // and its name may be empty: it does not count as a zombie, but its number
                    // still appears in the list.
                    const ProcessState state = StateOf(child);
                    zombies += state.state == 'Z' ? 1 : 0;
                    list += (list.empty() ? "" : ",") + std::to_string(child) + ":" + state.name;
                }
                // The lines are printed in both cases, so after a time-out the output still shows
                // how many zombies were left and which children there were; only the status
                // differs, 0 or 3.
                if (zombies == 0 || std::chrono::steady_clock::now() >= end)
                {
                    out << "host.zombies=" << zombies << "\nhost.sigchld=" << g_sigChld.load() << "\nhost.children=" << list
                        << "\n";
                    return zombies == 0 ? 0 : 3;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }

        // Waits until the log files hold the text 'times' times in all; false past the wait limit.
        bool WaitLog(const std::string& text, std::size_t times = 1)
        {
            return WaitForLogCount({text}, times, c_waitLimit);
        }
    }

    std::uint32_t Number(const std::string& text)
    {
        // The result fits the cast because the same 32-bit maximum is given to WholeNumber as its
        // limit. Text it refuses comes out as an exception and ends the scenario with status 2.
        return static_cast<std::uint32_t>(WholeNumber(text, 0xFFFFFFFFu));
    }

    std::vector<std::string> SplitFields(const std::string& command)
    {
        // Field 0 is the command's name: "send:100:3" gives "send", "100" and "3". A text argument
        // is cut at its own colons as well, and the handlers that take one join it again with
        // Rest.
        return SplitAt(command, ':');
    }

    Scenario::Scenario(Host& host, void* module, std::ostream& out) : m_host(host), m_module(module), m_out(out) {}

    Scenario::~Scenario()
    {
        // The body runs before any member is destroyed, so work still queued on these threads,
        // such as a connect-async that uses m_host through this object, finds the members it
        // needs.
        for (auto& [name, thread] : m_threads)
            thread->Stop();
    }

    // Runs fn where the last "thread" command pointed. Callers pass lambdas that capture their
    // locals by reference and read the results afterwards, so this must not return before fn has
    // run. Work that is not waited for goes through CurrentHostThread().Post instead, with copies
    // of what it needs.
    void Scenario::OnCurrentThread(const std::function<void ()>& fn)
    {
        if (m_thread == "main")
            return fn();
        CurrentHostThread().Run(fn);
    }

    HostThread& Scenario::CurrentHostThread()
    {
        // OnCurrentThread handles "main" itself, so this refuses the commands that post work
        // without waiting: the main thread runs the scenario and has no queue to post to.
        if (m_thread == "main")
            throw std::invalid_argument("not on the main thread");
        // The host's own thread is not kept in m_threads. "end-thread:HostMain" therefore finds
        // nothing to end, and the destructor leaves that thread to the host.
        if (m_thread == "HostMain")
            return m_host.Thread();
        // The thread starts at the first command that needs it. The reference is to the map's
        // slot, so the new thread is stored by the assignment and later commands under the same
        // name find it.
        std::unique_ptr<HostThread>& thread = m_threads[m_thread];
        if (!thread)
            thread = std::make_unique<HostThread>(m_thread);
        return *thread;
    }

    int Scenario::EndThread(const std::string& name)
    {
        const auto it = m_threads.find(name);
        // A name that "thread" selected but no command has used yet fails here too, since its
        // thread was not started.
        if (it == m_threads.end() || !it->second)
            throw std::invalid_argument("no host thread \"" + name + "\" that a \"thread\" command started");
        // Stopped before the slot goes, so the queued work ends while the object still exists.
        // m_thread keeps its value: if the ended thread is the current one, the next command that
        // needs a host thread starts a fresh one under that name.
        it->second->Stop();
        m_threads.erase(it);
        return 0;
    }

    int Scenario::HoldOpen(const std::string& text)
    {
        // The command only installs the hook and returns; the wait happens later, inside the
        // host's open call and on the thread that makes it. The text is captured by value because
        // this function's argument is gone by then.
        m_host.SetOpenHook([this, text]() {
            {
                // Held only to set the flag. Were it still held during WaitLog below, WaitOpenHeld
                // could not get the mutex and would not learn that the call is held until the hold
                // was over.
                std::lock_guard<std::mutex> lock(m_heldMutex);
                m_openHeld = true;
            }
            m_heldCond.notify_all();
            // The result is not looked at: when the text does not come within the limit, the open
            // call simply goes on.
            WaitLog(text);
        });
        return 0;
    }

    int Scenario::WaitOpenHeld()
    {
        std::unique_lock<std::mutex> lock(m_heldMutex);
        // The flag is tested before waiting, so an open call held before this command began is
        // noticed at once and its notification is not missed.
        if (m_heldCond.wait_for(lock, c_waitLimit, [this]() { return m_openHeld; }))
            return 0;
        m_out << "wait_timed_out=open\n";
        return 3;
    }

    int Scenario::Reload()
    {
        Dl_info info{};
        // The module was given as a handle only, so its file is found from the address of a
        // function it exports. A module that exports just the extended entry cannot be reloaded
        // this way.
        void* entry = ::dlsym(m_module, "VirtualChannelEntry");
        if (entry == nullptr || ::dladdr(entry, &info) == 0 || info.dli_fname == nullptr)
            throw std::runtime_error("the module's file is not known (no VirtualChannelEntry)");
        // Copied, because dli_fname points into the loader's own data for the module, which may go
        // away with the dlclose below, while the name is still needed for the two dlopen calls.
        const std::string path = info.dli_fname;
        const char* name = path.c_str();
        ::dlclose(m_module);
        // RTLD_NOLOAD loads nothing and gives a handle only if the module is still in memory, for
        // instance because something else holds a reference to it. That handle counts as a
        // reference of its own, so it is closed again below.
        void* still = ::dlopen(name, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
        m_out << "module_unmapped=" << (still == nullptr ? 1 : 0) << "\n";
        if (still != nullptr)
            ::dlclose(still);
        // Later commands look their symbols up in the new handle. If the load fails, m_module is
        // null, and status 4 ends the scenario before another command can use it.
        m_module = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
        if (m_module != nullptr)
            return 0;
        m_out << "reload_failed=" << ::dlerror() << "\n";
        return 4;
    }

    int Scenario::Run(const std::vector<std::string>& commands)
    {
        // Kept until after the lift, so a cap that cannot be lifted is reported in the output but
        // does not change the scenario's status.
        const int status = RunAll(commands);
        // A cap of "fd-cap" lasts to the scenario's end at most: the program's own end (and a
        // sanitizer's report) may open what it needs.
        if (const int error = LiftDescriptorCapIfPlaced(); error != 0)
            m_out << "error=fd-cap-lift: " << std::generic_category().message(error) << "\n";
        return status;
    }

    int Scenario::RunAll(const std::vector<std::string>& commands)
    {
        // A first pass that runs nothing: with a misspelled last command the scenario ends with
        // status 2 before the module has been called at all. std::out_of_range is caught ahead of
        // std::exception, its base, to give a missing field its own message.
        for (const std::string& command : commands)
        {
            try
            {
                Check(SplitFields(command));
            }
            catch (const std::out_of_range&)
            {
                m_out << "error=" << command << ": a field is missing\nbad_command=" << command << "\n";
                return 2;
            }
            catch (const std::exception& e)
            {
                m_out << "error=" << command << ": " << e.what() << "\nbad_command=" << command << "\n";
                return 2;
            }
        }
        for (std::size_t i = 0; i < commands.size(); ++i)
        {
            const std::string& command = commands[i];
            // Stays 2 when Execute throws, so a command that fails by exception ends the scenario
            // like a bad one, with a bad_command line.
            int status = 2;
            try
            {
                status = Execute(SplitFields(command));
            }
            catch (const std::out_of_range&)  // Fields::at past the last field typed
            {
                m_out << "error=" << command << ": a field is missing\n";
            }
            catch (const NoThread&)
            {
                throw;  // the program's end, not the command's
            }
            catch (const std::exception& e)
            {
                // Comes before the message: the command may have failed only because another
                // thread is already ending the process.
                WaitForExitUnderWay();
                m_out << "error=" << command << ": " << e.what() << "\n";
            }
            if (status != 0)
                WaitForExitUnderWay();  // a command the exit cut short: nothing more is printed
            if (status == 2)
                m_out << "bad_command=" << command << "\n";
            // The host gave up on the connection: the scenario's end, a failure when it cuts
            // commands off.
            if (status == 1 && i + 1 == commands.size())
                return 0;
            // Example: "entry:VirtualChannelEntry" returns 1 when the entry gave 0 and the host is
            // set to fail the connection on that. As the last command it ends the scenario with 0,
            // by the test above; with "connect" after it, this prints not_run=connect and returns
            // 5. The next command exists here, because the last one has already returned.
            if (status == 1)
            {
                m_out << "not_run=" << commands[i + 1] << ": the connection failed (the entry returned 0)\n";
                return c_connectionFailedStatus;
            }
            if (status != 0)
                return status;
        }
        return 0;
    }

    int Scenario::CallEntry(const Fields& fields)
    {
        const std::string& name = fields.at(1);
        const bool nullTable = fields.size() > 2 && fields[2] == "null";
        void* symbol = ::dlsym(m_module, name.c_str());
        // Prints the missing line and then throws, so the output has both entry.<Name>=missing and
        // the error and bad_command lines of RunAll.
        if (symbol == nullptr)
        {
            m_out << "entry." << name << "=missing\n";
            throw std::invalid_argument("the module exports no '" + name + "'");
        }
        std::int32_t result = -1;
        if (IsExtended(name))
        {
            auto entry = reinterpret_cast<VirtualChannelEntryExFn>(symbol);
            OnCurrentThread([&]() {
                // "null" replaces the table only; the init handle is passed as usual.
                result = entry(nullTable ? nullptr : m_host.ExTable(), m_host.EntryInitHandle());
            });
        }
        else
        {
            auto entry = reinterpret_cast<VirtualChannelEntryFn>(symbol);
            OnCurrentThread([&]() { result = entry(nullTable ? nullptr : m_host.PlainTable()); });
        }
        m_out << "entry." << name << "=" << result << "\n";
        // The entry points return 0 for failure. Unless the host is set to fail the connection on
        // it, a 0 is just printed and the scenario goes on, so a script has to read the entry line
        // to notice it.
        if (result == 0 && m_host.Config().failConnectionOnEntryFailure)
        {
            m_out << "connection_failed=1\n";
            return 1;
        }
        return 0;
    }

    int Scenario::CallEntryAsync(const Fields& fields)
    {
        void* symbol = ::dlsym(m_module, fields.at(1).c_str());
        // Looked up before anything is posted, so a wrong name fails this command and not
        // something later on the host thread.
        if (symbol == nullptr)
            throw std::invalid_argument("the module exports no '" + fields[1] + "'");
        HostThread& thread = CurrentHostThread();
        if (IsExtended(fields[1]))
        {
            auto entry = reinterpret_cast<VirtualChannelEntryExFn>(symbol);
            // The function pointer is copied into the lambda, since this call returns before the
            // entry runs. The entry's result is dropped: no entry.<Name>= line is printed, and a 0
            // does not stop the scenario.
            thread.Post([this, entry]() { entry(m_host.ExTable(), m_host.EntryInitHandle()); });
        }
        else
        {
            auto entry = reinterpret_cast<VirtualChannelEntryFn>(symbol);
            thread.Post([this, entry]() { entry(m_host.PlainTable()); });
        }
        return 0;
    }

    int Scenario::ExitInWrite(const Fields& fields)
    {
        // This only arms the hook. The exit comes later, within whichever write call is the n-th
        // from now, and the commands after this one go on running until then, which is why RunAll
        // asks for an exit under way when a command fails.
        const int code = static_cast<int>(Number(fields.at(1)));
        const std::size_t nth = fields.size() > 2 ? Number(fields[2]) : 1;
        // No flush here: the main thread may be writing the output; exit flushes it, with the
        // output's lock held.
        m_host.SetWriteHook(nth, [code]() { ExitFromAnotherThread(code); });
        return 0;
    }

    int Scenario::Finish(const std::string& count, std::uint32_t event, bool newestFirst)
    {
        // "all" becomes the largest size_t, more than the number of writes that can be held.
        const std::size_t n = count == "all" ? static_cast<std::size_t>(-1) : Number(count);
        OnCurrentThread([&]() { m_host.FinishWrites(n, event, newestFirst); });
        return 0;
    }

    // The commands. A handler that needs more than a line is a member function below.
    const std::vector<Scenario::Command>& Scenario::Commands()
    {
        // Never destroyed: an exit on another thread (inside the host's write) runs the static
        // destructors while this thread may be looking a name up.
        static const auto* c_commands = new std::vector<Command>{
            {"entry", ":<Name>[:null]",
             "call an exported entry (\"null\": no table); prints entry.<Name>=<result> (connection_failed=1 "
             "and stops when the host fails the connection on 0)",
             [](Scenario& s, const Fields& f) { return s.CallEntry(f); }},
            {"entry-async", ":<Name>", "call an exported entry on the current host thread (not \"main\") without waiting for it",
             [](Scenario& s, const Fields& f) { return s.CallEntryAsync(f); }},
            {"thread", ":<name>", "run the next commands on that host thread (\"main\": the program's main thread)",
             [](Scenario& s, const Fields& f) {
                 // Records the name and starts nothing; the thread comes into being with the first
                 // command that runs on it.
                 s.m_thread = f.at(1);
                 return 0;
             }},
            {"end-thread", ":<name>",
             "end a host thread a \"thread\" command started: what it was given runs, then it is joined (the name "
             "starts a new thread when used again)",
             [](Scenario& s, const Fields& f) { return s.EndThread(f.at(1)); }},
            {"initialized", "", "the initialized event",
             [](Scenario& s, const Fields&) { return s.InitEvent(CHANNEL_EVENT_INITIALIZED); }},
            {"terminate", "", "the terminated event",
             [](Scenario& s, const Fields&) { return s.InitEvent(CHANNEL_EVENT_TERMINATED); }},
            {"init-event", ":<n>", "an init event with that number",
             [](Scenario& s, const Fields& f) { return s.InitEvent(Number(f.at(1))); }},
            {"connect", "[:<server>]", "the connected event (server name \"emulated-server\" by default)",
             [](Scenario& s, const Fields& f) { return s.Connect(f, true); }},
            {"connect-async", "[:<server>]", "the connected event on the current host thread (not \"main\"), not waited for",
             [](Scenario& s, const Fields& f) { return s.Connect(f, false); }},
            {"disconnect", "", "the disconnected event",
             [](Scenario& s, const Fields&) {
                 s.OnCurrentThread([&s]() { s.m_host.Disconnect(); });
                 return 0;
             }},
            {"hold-open", ":<text>", "hold the next open call until a log file holds the text (at most 30 s)",
             [](Scenario& s, const Fields& f) { return s.HoldOpen(Rest(f)); }},
            {"wait-open-held", "", "wait until an open call is held (fails after 30 s)",
             [](Scenario& s, const Fields&) { return s.WaitOpenHeld(); }},
            {"exit", ":<code>", "end the process with std::exit, the module loaded and its threads running",
             [](Scenario& s, const Fields& f) { return s.Exit(f); }},
            {"exit-in-write", ":<code>[:<n-th>]",
             "the n-th write call from now (default 1) ends the process with std::exit inside the host's write, on "
             "the plug-in's writing thread",
             [](Scenario& s, const Fields& f) { return s.ExitInWrite(f); }},
            {"reload", "", "dlclose the module and load it again; prints module_unmapped=<0|1>",
             [](Scenario& s, const Fields&) { return s.Reload(); }},
            {"chunk-size", ":<size>", "chunk size for \"send\" (default 1600)",
             [](Scenario& s, const Fields& f) {
                 // Holds for later "send" and "send-numbers" commands until it is changed. The
                 // chunk commands do not use it: they carry their own length.
                 s.m_chunkSize = Number(f.at(1));
                 return 0;
             }},
            {"send", ":<length>[:<count>]", "packets of test bytes (sequence number first), cut into chunks",
             [](Scenario& s, const Fields& f) { return s.Send(f); }},
            {"send-numbers", ":<count>:<per packet>",
             "the numbers 0 .. count-1 as 32-bit words in host byte order, that many a packet, cut into chunks",
             [](Scenario& s, const Fields& f) { return s.SendNumbers(f); }},
            {"chunk", ":<flags>:<length>:<total>", "one chunk of test bytes on the open channel",
             [](Scenario& s, const Fields& f) { return s.Chunk(f); }},
            {"chunk-null", ":<flags>:<length>:<total>", "one chunk without data",
             [](Scenario& s, const Fields& f) { return s.Chunk(f); }},
            {"chunk-handle", ":<handle>:<flags>:<length>:<total>", "one chunk on another open handle",
             [](Scenario& s, const Fields& f) { return s.Chunk(f); }},
            {"write-event-null", "", "a write completion without user data",
             [](Scenario& s, const Fields&) {
                 s.OnCurrentThread([&s]() { s.m_host.WriteEvent(CHANNEL_EVENT_WRITE_COMPLETE, nullptr); });
                 return 0;
             }},
            {"wait-writes", ":<n>", "wait until n write calls came (fails after 30 s)",
             [](Scenario& s, const Fields& f) { return s.WaitWrites(f); }},
            {"wait-outstanding", ":<n>", "wait until n writes have been outstanding at once (fails after 30 s)",
             [](Scenario& s, const Fields& f) { return s.WaitOutstanding(f); }},
            {"complete", ":<n|all>", "complete held writes, oldest first",
             [](Scenario& s, const Fields& f) { return s.Finish(f.at(1), CHANNEL_EVENT_WRITE_COMPLETE, false); }},
            {"cancel", ":<n|all>", "cancel held writes, oldest first",
             [](Scenario& s, const Fields& f) { return s.Finish(f.at(1), CHANNEL_EVENT_WRITE_CANCELLED, false); }},
            {"complete-newest", ":<n>", "complete held writes, newest first",
             [](Scenario& s, const Fields& f) { return s.Finish(f.at(1), CHANNEL_EVENT_WRITE_COMPLETE, true); }},
            {"settle", "", "finish outstanding writes (unless held), wait for the host thread",
             [](Scenario& s, const Fields&) {
                 s.m_host.Settle();
                 return 0;
             }},
            {"expect-echo", "", "prints echo=match when the writes repeat the delivered bytes (else mismatch)",
             [](Scenario& s, const Fields&) {
                 // A mismatch is printed but does not fail the command, so whoever reads the
                 // output has to check the line.
                 const bool match = s.m_host.WrittenStream() == s.m_host.DeliveredStream();
                 s.m_out << "echo=" << (match ? "match" : "mismatch") << "\n";
                 return 0;
             }},
            {"write-sizes", "", "prints write_sizes=<n>,<n>,...",
             [](Scenario& s, const Fields&) {
                 // With writes of 1600 and 400 bytes this prints write_sizes=1600,400; with none,
                 // the value is empty.
                 std::string sizes;
                 for (const std::size_t size : s.m_host.WriteSizes())
                     sizes += (sizes.empty() ? "" : ",") + std::to_string(size);
                 s.m_out << "write_sizes=" << sizes << "\n";
                 return 0;
             }},
            {"read-byte", ":<symbol>", "prints byte.<symbol>=<n>, the byte an exported variable holds",
             [](Scenario& s, const Fields& f) { return s.ReadByte(f); }},
            {"advance-clock", ":<ms>[:<text>]",
             "move the module's clock on (a module built with the test clock) and the remote peer's with it; with a "
             "text, then wait until the log holds it once more than just before the move (texts between '|' count "
             "together; fails after 30 s); the peer's time-outs due by the new time run out only then",
             [](Scenario& s, const Fields& f) { return s.AdvanceClock(f); }},
            {"wait-log", ":<text>", "wait until a *.log file in the temporary or data folder holds the text (fails after 30 s)",
             [](Scenario& s, const Fields& f) { return s.WaitLogged(Rest(f), 1); }},
            {"wait-log-count", ":<n>:<text>",
             "wait until the *.log files hold the text n times in all (fails after 30 s)",
             [](Scenario& s, const Fields& f) { return s.WaitLogged(Rest(f, 2), Number(f.at(1))); }},
            {"link-pause", ":<seconds>",
             "the slow link (--link-rate) completes nothing for that long from now on (at most a year); returns at once (0 "
             "ends a pause)",
             [](Scenario& s, const Fields& f) { return s.LinkPause(f); },
             [](const Fields& f) { (void)PauseLength(f.at(1)); }},
            {"link-rate", ":<rate>",
             "the slow link (--link-rate) carries that many bytes a second from now on (4MB, 4MiB, 500KB, 64KiB; "
             "not 0); a pause still holds",
             [](Scenario& s, const Fields& f) {
                 // The rate itself was checked before the scenario began, but whether there is a
                 // slow link shows only now, so this failure comes after earlier commands have
                 // run.
                 if (!s.m_host.ChangeLinkRate(LinkRate(f.at(1))))
                     throw std::invalid_argument("no slow link to set the rate of (--link-rate)");
                 return 0;
             },
             [](const Fields& f) { (void)LinkRate(f.at(1)); }},
            {"sleep-ms", ":<n>", "wait n milliseconds of real time before the next command",
             [](Scenario&, const Fields& f) {
                 std::this_thread::sleep_for(std::chrono::milliseconds(Number(f.at(1))));
                 return 0;
             }},
            {"fd-cap", ":<n>",
             "cap this process's open descriptors (RLIMIT_NOFILE) so that n more can be opened, until fd-cap-lift "
             "or the scenario's end",
             [](Scenario&, const Fields& f) {
                 // CapDescriptors returns the error number instead of leaving it in errno. The
                 // sign of its argument chooses the kind of cap: n for room to open n more, and -n
                 // in "fd-cap-under" below.
                 if (const int error = CapDescriptors(static_cast<int>(Number(f.at(1)))); error != 0)
                     throw std::system_error(error, std::generic_category(), "setrlimit");
                 return 0;
             }},
            {"fd-cap-under", ":<n>",
             "the same cap n below the lowest unused descriptor number: one opens only in a number below the cap that "
             "another frees",
             [](Scenario&, const Fields& f) {
                 if (const int error = CapDescriptors(-static_cast<int>(Number(f.at(1)))); error != 0)
                     throw std::system_error(error, std::generic_category(), "setrlimit");
                 return 0;
             }},
            {"fd-cap-lift", "", "lift the cap of \"fd-cap\" (the soft limit back to the hard one)",
             [](Scenario&, const Fields&) {
                 if (const int error = LiftDescriptorCap(); error != 0)
                     throw std::system_error(error, std::generic_category(), "setrlimit");
                 return 0;
             }},
            {"clock-ms", "", "prints clock_ms=<n>, the steady clock in milliseconds (two of them time the commands between)",
             [](Scenario& s, const Fields&) {
                 // The steady clock counts from an arbitrary point, so a single value says
                 // nothing; 5000 before and 5250 after mean that 250 ms passed.
                 const auto now = std::chrono::steady_clock::now().time_since_epoch();
                 s.m_out << "clock_ms=" << std::chrono::duration_cast<std::chrono::milliseconds>(now).count() << "\n";
                 return 0;
             }},
            {"rss", "", "prints rss_kib=<n>, this process's present resident size",
             [](Scenario& s, const Fields&) { return s.PrintMemory("VmRSS:", "rss_kib"); }},
            {"peak-memory", "", "prints peak_rss_kib=<n>, this process's peak resident size",
             [](Scenario& s, const Fields&) { return s.PrintMemory("VmHWM:", "peak_rss_kib"); }},
            {"signal-self", ":<signal>", "that signal to this process (kill: any thread that does not block it may take it)",
             [](Scenario&, const Fields& f) {
                 // Signal 0 delivers nothing; kill then only checks that the process could be
                 // signalled, and the command succeeds.
                 if (::kill(::getpid(), static_cast<int>(Number(f.at(1)))) != 0)
                     throw std::system_error(errno, std::generic_category(), "kill");
                 return 0;
             }},
            {"thread-signals", "",
             "prints threads.checked=<n> (this process's threads but the host's), threads.host_signals_open=<ids> "
             "(those with a host signal or SIGXFSZ unblocked) and threads.faults_blocked=<ids> (with a fault blocked)",
             [](Scenario& s, const Fields&) {
                 // The lists are only reported: the status is 0 even when a thread is named in one
                 // of them.
                 const ThreadSignalCheck check = CheckThreadSignals();
                 s.m_out << "threads.checked=" << check.checked << "\nthreads.host_signals_open=" << check.hostSignalsOpen
                         << "\nthreads.faults_blocked=" << check.faultsBlocked << "\n";
                 return 0;
             }},
            {"subreaper", "",
             "this process becomes a child subreaper (it adopts its descendants' orphans) and counts the SIGCHLD it gets",
             [](Scenario&, const Fields&) { return BecomeSubreaper(); }},
            {"children", "",
             "waits until no child of this process is a zombie (fails after 30 s); prints host.zombies=<n>, "
             "host.sigchld=<n> (SIGCHLD since \"subreaper\") and host.children=<pid>:<name>,...",
             [](Scenario& s, const Fields&) { return ReportChildren(s.m_out); }},
            {"reset-peak-memory", "", "the peak resident size starts again from the present size",
             [](Scenario& s, const Fields&) { return s.ResetPeakMemory(); }},
            {"host-children", "",
             "a host thread starts programs (fork and exec) one after another until host-children-end; each lists "
             "the descriptors it has after the exec",
             [](Scenario& s, const Fields&) {
                 // A second "host-children" before the end leaves the running one as it is,
                 // together with the descriptors it noted at its start.
                 if (!s.m_children)
                     s.m_children = std::make_unique<HostChildren>();
                 return 0;
             }},
            {"host-children-end", "",
             "stops them; prints children.started=<n> and children.held=<fd>=<target>;..., what they got of this "
             "process above 2 through the exec (the lister's own folders and what the process held at "
             "host-children left out)",
             [](Scenario& s, const Fields&) {
                 if (!s.m_children)
                     throw std::invalid_argument("no host-children before it");
                 const HostChildren::Result result = s.m_children->Stop();
                 // Dropped after the stop, so a later "host-children" starts afresh, and a second
                 // "host-children-end" without one fails.
                 s.m_children.reset();
                 s.m_out << "children.started=" << result.started << "\nchildren.held=" << result.held << "\n";
                 return 0;
             }},
            {"close-std", "",
             "close descriptors 0, 1 and 2, as a host started without them: the output goes where those numbers "
             "lead from then on (nowhere, unless something took them)",
             [](Scenario& s, const Fields&) {
                 // Flushed while the descriptors are still open: text left in the buffer would
                 // otherwise go to whatever those numbers lead to later, or nowhere.
                 s.m_out << std::flush;
                 for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
                     ::close(fd);
                 return 0;
             }},
            {"std-write", ":<text>", "write the text and a line feed straight to descriptors 1 and 2, as the host's own output",
             [](Scenario&, const Fields& f) {
                 WriteStandardStreams(Rest(f));
                 return 0;
             }},
            {"std-fds", ":<path>",
             "write \"<fd>=<target>\" lines to the file for those of 0, 1 and 2 that are open (looked at before the "
             "file is opened)",
             [](Scenario&, const Fields& f) {
                 // The order matters after "close-std": a new file gets the lowest free number,
                 // which could be 0, and the list would then show this very file as "0=<path>".
                 const std::string lines = StandardStreams();
                 const FileSizeHeld held;  // past the file-size limit: a failure, not the emulator's end
                 std::ofstream file(f.at(1));
                 // The stream buffers, so a full disk or the size limit shows up only when the
                 // text is flushed. The test below therefore comes after the flush; it also
                 // catches a file that could not be opened.
                 file << lines << std::flush;
                 if (!file)
                     throw std::runtime_error("cannot write " + f.at(1));
                 return 0;
             }},
            {"report", "", "prints the host's counters",
             [](Scenario& s, const Fields&) {
                 s.m_out << s.m_host.Report();
                 return 0;
             }},
        };
        return *c_commands;
    }

    std::vector<HelpRow> Scenario::Help()
    {
        // Made from the table that Check and Execute search, so a command added there appears in
        // the help without further work.
        return HelpRows(Commands());
    }

    // Called for every command before the first one runs, so it must not change anything. It looks
    // at the table first and then at the extension's check, in the same order as Execute, so a
    // table command wins over an extension's one of the same name.
    void Scenario::Check(const Fields& f) const
    {
        const std::string& name = f.at(0);
        for (const Command& command : Commands())
        {
            if (name != command.name)
                continue;
            CheckFields(command.form, f);
            // Of the commands in the table, "link-pause" and "link-rate" have such a check. For
            // the others, values that the form does not catch are found when the command runs.
            if (command.check != nullptr)
                command.check(f);
            return;
        }
        // Takes every name the table does not have, so the "peer-" message below is reached only
        // when no extension check is set.
        if (m_extensionCheck)
            return m_extensionCheck(f);
        if (name.rfind("peer-", 0) == 0)
            throw std::invalid_argument("a remote-peer command: it needs --peer");
        throw std::invalid_argument("no such command (host_emulator --help lists them)");
    }

    int Scenario::Execute(const Fields& f)
    {
        const std::string& name = f.at(0);
        for (const Command& command : Commands())
        {
            if (name != command.name)
                continue;
            CheckFields(command.form, f);
            return command.run(*this, f);
        }
        // Has to know the same names as m_extensionCheck: one that only the check accepts would
        // fail here, after the commands before it have run.
        if (m_extension)
            return m_extension(f);
        if (name.rfind("peer-", 0) == 0)
            throw std::invalid_argument("a remote-peer command: it needs --peer");
        throw std::invalid_argument("no such command (host_emulator --help lists them)");
    }

    int Scenario::InitEvent(std::uint32_t event)
    {
        OnCurrentThread([&]() { m_host.InitEvent(event); });
        return 0;
    }

    int Scenario::Connect(const Fields& f, bool wait)
    {
        // A local copy, which the lambda that is not waited for copies again: it may run after
        // this function has returned. The waited-for one can refer to it directly.
        const std::string server = f.size() > 1 ? f[1] : "emulated-server";
        if (wait)
            OnCurrentThread([&]() { m_host.Connect(server); });
        else
            CurrentHostThread().Post([this, server]() { m_host.Connect(server); });
        return 0;
    }

    int Scenario::Exit(const Fields& f)
    {
        const int code = static_cast<int>(Number(f.at(1)));
        // Done first, so what the commands printed so far is out before the exit handlers and
        // static destructors run. std::exit does not unwind the stack, so no destructor of a local
        // object stops the host's threads on the way.
        m_out << std::flush;
        ClaimExit();
        std::exit(code);
    }

    int Scenario::Send(const Fields& f)
    {
        const std::size_t length = Number(f.at(1));
        const std::uint32_t count = f.size() > 2 ? Number(f[2]) : 1;
        OnCurrentThread([&]() {
            // The sequence number goes on across commands and is shared with the chunk commands:
            // "send:100:3" followed by "send:100" uses four numbers in a row. A count of 0 sends
            // nothing.
            for (std::uint32_t i = 0; i < count; ++i)
                m_host.SendPacket(MakePacket(length, m_nextSeq++), m_chunkSize);
        });
        return 0;
    }

    int Scenario::SendNumbers(const Fields& f)
    {
        const std::uint32_t count = Number(f.at(1));
        const std::uint32_t perPacket = Number(f.at(2));
        OnCurrentThread([&]() {
            for (std::uint32_t first = 0; first < count; first += perPacket)
            {
                // The last packet may be shorter: with a count of 10 and 4 a packet, the packets
                // hold 0 to 3, 4 to 7 and 8 to 9, which are 16, 16 and 8 bytes.
                const std::uint32_t n = std::min(perPacket, count - first);
                std::vector<std::uint8_t> packet(n * 4u);
                for (std::uint32_t i = 0; i < n; ++i)
                {
                    const std::uint32_t value = first + i;
                    // Copied byte by byte into the packet, so the words keep this machine's byte
                    // order and the byte buffer needs no particular alignment.
                    std::memcpy(packet.data() + i * 4u, &value, 4);
                }
                m_host.SendPacket(packet, m_chunkSize);
            }
        });
        return 0;
    }

    // chunk, chunk-null and chunk-handle.
    int Scenario::Chunk(const Fields& f)
    {
        const std::string& name = f.at(0);
        const bool other = name == "chunk-handle";
        // "chunk-handle" has the handle in field 1, which moves the rest along by one: in
        // "chunk-handle:7:3:100:200" the flags are 3, the length 100 and the total 200, just as in
        // "chunk:3:100:200". The values are not compared with each other, so a length above the
        // total goes to the host as typed.
        const std::size_t at = other ? 2 : 1;
        const std::uint32_t flags = Number(f.at(at));
        const std::uint32_t length = Number(f.at(at + 1));
        const std::uint32_t total = Number(f.at(at + 2));
        // At least one byte allocated: a zero-length chunk still carries a valid address.
        const std::vector<std::uint8_t> bytes = MakePacket(std::max<std::uint32_t>(length, 1), m_nextSeq++);
        // The bytes live in this function, which is enough because the call is waited for.
        // "chunk-null" passes no address but has used up a sequence number all the same, so the
        // next packet's number is one higher.
        OnCurrentThread([&]() {
            const std::uint32_t handle = other ? Number(f.at(1)) : m_host.OpenHandle();
            m_host.Chunk(handle, name == "chunk-null" ? nullptr : bytes.data(), length, total, flags);
        });
        return 0;
    }

    int Scenario::WaitLogged(const std::string& text, std::size_t times)
    {
        // Counts what the log files already hold, so a text logged before this command satisfies
        // it at once. To wait for a new occurrence, use "wait-log-count" with a higher number.
        if (WaitLog(text, times))
            return 0;
        m_out << "wait_timed_out=log\n";
        return 3;
    }

    int Scenario::WaitWrites(const Fields& f)
    {
        // Waits on the thread that runs the scenario, whichever host thread is selected, so the
        // host threads stay free to take the writes this waits for.
        return WaitedForWrites(m_host.WaitWrites(Number(f.at(1)), c_waitLimit));
    }

    int Scenario::WaitOutstanding(const Fields& f)
    {
        return WaitedForWrites(m_host.WaitOutstanding(Number(f.at(1)), c_waitLimit));
    }

    // Turns the outcome of both write waits into a status. The line it prints does not say which
    // of the two ran out of time; the command before it in the scenario does.
    int Scenario::WaitedForWrites(bool came)
    {
        if (came)
            return 0;
        m_out << "wait_timed_out=1\n";
        return 3;
    }

    int Scenario::ReadByte(const Fields& f)
    {
        const auto* symbol = static_cast<const std::uint8_t*>(::dlsym(m_module, f.at(1).c_str()));
        if (symbol == nullptr)
            throw std::invalid_argument("the module exports no '" + f[1] + "'");
        // The cast to int makes the stream print a number: a byte of 65 would otherwise come out
        // as the letter A.
        m_out << "byte." << f[1] << "=" << static_cast<int>(*symbol) << "\n";
        return 0;
    }

    // Only a module built with the test clock exports the function; others fail the command.
    int Scenario::AdvanceClock(const Fields& f)
    {
        using AdvanceFn = void (*)(std::uint32_t);
        auto advance = reinterpret_cast<AdvanceFn>(::dlsym(m_module, "BvTestAdvanceClockMs"));
        if (advance == nullptr)
            throw std::invalid_argument("the module has no test clock (it exports no BvTestAdvanceClockMs)");
        const std::uint32_t ms = Number(f.at(1));
        // Both sides share one time, as over a real link: the follower's clock moves first, the
        // module's next. What the plug-in wrote before the move reaches the remote side at its
        // old time, and what it writes at its new time (a ping) at the new one. The follower's
        // time-outs due by the new time are looked at only once the module has done what the text
        // tells: a ping that fell due within the move reaches the remote side before its watch is
        // looked at, as it would have over the time the move skipped.
        std::vector<std::string> texts;
        // Field 1 is the time and the text starts at field 2, colons included:
        // "advance-clock:5000:ping:1|closed" waits for "ping:1" or "closed".
        if (f.size() >= 3)
        {
            // The texts between '|' count together; the count just before the move is the baseline.
            texts = SplitAt(Rest(f, 2), '|');
            // Refused because an empty text names nothing to look for, as in "a||b". This is
            // tested before either clock has moved, so a command that fails here leaves the time
            // as it was.
            if (std::find(texts.begin(), texts.end(), std::string()) != texts.end())
                throw std::invalid_argument("an empty text between '|'");
        }
        // Taken before both moves, since each of them may already cause the line. With 2
        // occurrences now the wait below is for 3, so old lines cannot satisfy it.
        const std::size_t before = texts.empty() ? 0 : LogCount(texts);
        // Both functions of the follower are optional; without them only the module's clock moves.
        if (m_clockFollower.move)
            m_clockFollower.move(ms);
        advance(ms);
        const bool done = texts.empty() || WaitForLogCount(texts, before + 1, c_waitLimit);
        // Called after a time-out as well, so the follower still deals with the time it was moved
        // to before the command fails.
        if (m_clockFollower.look)
            m_clockFollower.look();
        if (done)
            return 0;
        m_out << "wait_timed_out=log\n";
        return 3;
    }

    // Fails without a slow link; the length as PauseLength takes it.
    int Scenario::LinkPause(const Fields& f)
    {
        // The length was checked before the scenario began; whether the host has a slow link is
        // known only here.
        if (!m_host.PauseLink(PauseLength(f.at(1))))
            throw std::invalid_argument("no slow link to pause (--link-rate)");
        return 0;
    }

    int Scenario::ResetPeakMemory()
    {
        std::ofstream refs("/proc/self/clear_refs");
        // Writing 5 to clear_refs makes the kernel set the peak resident size (VmHWM) back to the
        // present one, so a later "peak-memory" shows the peak since this command.
        refs << "5";
        // The write to the kernel happens here, not in the line above, so the test has to follow
        // it. It also catches a file that could not be opened.
        refs.flush();
        if (!refs)
            throw std::runtime_error("cannot write /proc/self/clear_refs");
        return 0;
    }

    int Scenario::PrintMemory(const char* key, const char* label)
    {
        std::ifstream status("/proc/self/status");
        const std::size_t keyLength = std::char_traits<char>::length(key);
        // Finds the line that begins with the key, such as "VmRSS:     1234 kB". stoull skips the
        // blanks after the key and stops before the unit, which gives 1234. If no line has the
        // key, nothing is printed and the command still succeeds.
        for (std::string line; std::getline(status, line);)
            if (line.rfind(key, 0) == 0)
                m_out << label << "=" << std::stoull(line.substr(keyLength)) << "\n";
        return 0;
    }
}

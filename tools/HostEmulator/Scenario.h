#pragma once
// A host scenario: commands run in order against a loaded plug-in module, each given as one
// argument with ':' between its fields. Commands run on a host thread ("HostMain" unless a
// "thread" command picks another) and the program waits for each before the next.
//
//   entry:<Name>[:null]         call an exported entry (plain or extended table by its name;
//                               "null" passes no table); prints "entry.<Name>=<result>"; when
//                               the host fails the connection on 0, prints "connection_failed=1"
//                               and runs nothing more
//   entry-async:<Name>          call an exported entry on the current host thread (not "main")
//                               without waiting for it; prints nothing
//   thread:<name>               run the following commands on that host thread ("main": the
//                               program's main thread)
//   initialized | connect[:<server>] | disconnect | terminate | init-event:<n>
//   connect-async[:<server>]    the connected event on the current host thread (not "main"),
//                               without waiting for it
//   hold-open:<text>            the next open call is held until a log file holds the text (at
//                               most 30 s), as a host whose open takes its time
//   wait-open-held              wait until an open call is held (fails after 30 s)
//   exit:<code>                 end the process with std::exit, the module loaded and its
//                               threads (host threads inside its callbacks too) running
//   exit-in-write:<code>[:<n>]  the n-th write call from now (default 1) ends the process with
//                               std::exit inside the host's write, on the plug-in's writing thread
//   reload                      dlclose the module and load it again from the same file; prints
//                               "module_unmapped=<0|1>", whether the close took it out of memory
//   chunk-size:<n>              chunk size for "send" (default 1600)
//   send:<length>[:<count>]     packets of test bytes (sequence number first), cut into chunks
//   send-numbers:<count>:<per packet>  the numbers 0 .. count-1 as 32-bit words in host byte
//                               order, that many to a packet, cut into chunks
//   chunk:<flags>:<length>:<total>              one chunk of test bytes on the open channel
//   chunk-null:<flags>:<length>:<total>         one chunk without data
//   chunk-handle:<handle>:<flags>:<length>:<total>  one chunk on another open handle
//   write-event-null            a write completion without user data
//   wait-writes:<n>             wait until n write calls came (fails after 30 s)
//   complete:<n|all> | cancel:<n|all> | complete-newest:<n>   finish held writes
//   settle                      finish outstanding writes (unless held), wait for the host thread
//   expect-echo                 prints "echo=match" when the writes repeat the delivered bytes
//   write-sizes                 prints "write_sizes=<n>,<n>,..."
//   read-byte:<symbol>          prints "byte.<symbol>=<n>", the byte an exported variable holds
//   advance-clock:<ms>          moves the module's clock on (a module built with the test clock
//                               exports BvTestAdvanceClockMs; others fail the command)
//   wait-log:<text>             wait until a log file (*.log) in the temporary folder holds the
//                               text (fails after 30 s)
//   peak-memory                 prints "peak_rss_kib=<n>", this process's peak resident size
//   reset-peak-memory           the peak resident size starts again from the present size
//   rss                         prints "rss_kib=<n>", this process's present resident size
//   link-pause:<seconds>        the slow link (--link-rate) completes nothing for that long from
//                               now on, then goes on; returns at once (fails without a link)
//   report                      prints the counters
// Commands the scenario does not know go to its extension (the remote peer's "peer-..." commands),
// which runs them on the program's main thread.
//
// Run returns 0, 2 for a command it does not know or cannot run, 3 when a wait timed out.

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "Host.h"
#include "HostThread.h"

namespace HostEmu
{
    class Scenario
    {
    public:
        Scenario(Host& host, void* module, std::ostream& out);
        ~Scenario();

        int Run(const std::vector<std::string>& commands);

        // Runs the commands this scenario does not know; returns a status as Run's commands do.
        using Extension = std::function<int (const std::vector<std::string>& fields)>;
        void SetExtension(Extension extension) { m_extension = std::move(extension); }

    private:
        // Prints "<label>=<KiB>" for the line of /proc/self/status that starts with key; 0.
        int PrintMemory(const char* key, const char* label);
        // Runs one command on the current thread; returns the status (1: stop, no error).
        int Execute(const std::vector<std::string>& fields);
        int CallEntry(const std::vector<std::string>& fields);
        int CallEntryAsync(const std::vector<std::string>& fields);
        int ExitInWrite(const std::vector<std::string>& fields);
        int Finish(const std::string& count, std::uint32_t event, bool newestFirst);
        void OnCurrentThread(const std::function<void ()>& fn);
        HostThread& CurrentHostThread();  // throws for "main"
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
        std::mutex m_heldMutex;
        std::condition_variable m_heldCond;
        bool m_openHeld = false;  // under m_heldMutex
    };

    std::vector<std::string> SplitFields(const std::string& command);
}

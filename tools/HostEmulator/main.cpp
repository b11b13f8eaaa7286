// The host emulator: loads a built plug-in module and drives it as a virtual-desktop client does,
// through its exported entries and the entry-point table only.
//
//   host_emulator --module <path> [options] [--] <command>...
//
// "host_emulator --help" lists the options (CommandLine.cpp), the scenario's commands
// (Scenario.cpp) and the remote peer's (tools/RemotePeer), each from the table its parser uses.
// At the end the counters are printed as "key=value" lines. The module is never unloaded: the
// process ends with it loaded, as a host's does. A thread the host cannot make (NoThread.h) ends
// it with status 1 and a line, and so does any other failure of its own start (the remote peer's
// framework): "host_emulator: cannot start: <reason>". Its own writes hold SIGXFSZ off
// (ProcessExit.h), so under a file-size limit they fail instead of ending it: a standard output
// that could not be written all is said at the end ("host_emulator: can't write the standard
// output (<file>): <reason>"), and a run that would have ended with 0 ends with 1.

#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CommandLine.h"
#include "Host.h"
#include "LogFiles.h"
#include "NoThread.h"
#include "ProcessExit.h"
#include "ProcessView.h"
#include "RemotePeer.h"
#include "Scenario.h"
#include "Utils/StartExitGate.h"

namespace
{
    int g_termExit = 0;

    // The host thread of --exit-after: it ends the process at its moment, whatever the main thread
    // is doing then (loading the module, the module's or the program's own start, a command). With
    // a text, the moment counts from the text's first sight in a log file (or from the end of the
    // wait for it).
    void StartExitThread(int ms, int code, const std::string& afterLog)
    {
        HostEmu::MakeThread("the exit thread", [ms, code, afterLog]() {
            HostEmu::RegisterHostThread();
            if (!afterLog.empty())
                (void)HostEmu::WaitForLogCount({afterLog}, 1, std::chrono::seconds(30));
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            HostEmu::ExitFromAnotherThread(code);
        }).detach();
    }

    // With --exit-after the process ends with that exit: the main thread, done, waits for it.
    [[noreturn]] void WaitForTheExit()
    {
        for (;;)
            std::this_thread::sleep_for(std::chrono::hours(1));
    }

    int Usage(const std::string& why)
    {
        std::cerr << "host_emulator: " << why << "\n" << HostEmu::HelpText();
        return 2;
    }
}

namespace
{
int Run(int argc, char** argv)
{
    // The standard streams stay synchronised with stdio: the plug-in's threads and this program's
    // write to them at once, and stdio's lock keeps each write whole.
    HostEmu::EmulatorSettings settings;
    try
    {
        settings = HostEmu::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    }
    catch (const std::exception& e)
    {
        return Usage(e.what());
    }
    if (settings.help)
    {
        std::cout << HostEmu::HelpText();
        return 0;
    }
    if (settings.module.empty())
        return Usage("no module: --module <path> names the plug-in to load");
    if (settings.commands.empty())
        return Usage("no command: the scenario is one command at least (entry:<Name> first)");
    const std::string& module = settings.module;

    if (settings.termExit >= 0)
    {
        g_termExit = settings.termExit;
        struct sigaction action{};
        action.sa_handler = [](int) { std::exit(g_termExit); };
        ::sigaction(SIGTERM, &action, nullptr);
    }
    int inheritable[2] = {-1, -1};
    if (settings.inheritableFd && ::pipe(inheritable) != 0)
    {
        std::cerr << "host_emulator: no pipe\n";
        return 4;
    }

    HostEmu::RegisterThreadsBeforeModule();
    // A host with a framework of its own makes the library statics its start uses before it
    // starts a thread that may exit (behind its gate, whose handlers, newer than them, mark an
    // exit that has gone past them for the framework's own start later).
    if (settings.withPeer)
        (void)Utils::StartExitGate();
    if (settings.exitAfterMs >= 0)
        StartExitThread(settings.exitAfterMs, settings.exitCode, settings.exitAfterLog);
    void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
    {
        std::cerr << "host_emulator: cannot load " << module << ": " << ::dlerror() << "\n";
        return 4;
    }

    HostEmu::Host& host = HostEmu::Host::Create(settings.host);
    // Every line from here on goes through the output an exit on another thread locks.
    std::ostream& out = HostEmu::Output();
    if (settings.report)
        out << "host_pid=" << ::getpid() << "\n";
    int status = 0;
    {
        std::unique_ptr<RemotePeer::Peer> peer;
        // With a module built with the test clock the peer's clock moves with the module's.
        const bool testClock = ::dlsym(handle, "BvTestAdvanceClockMs") != nullptr;
        if (settings.withPeer)
        {
            if (testClock)
                RemotePeer::FollowTestClock();
            RemotePeer::StartOwnFramework();
            peer = std::make_unique<RemotePeer::Peer>(host, out, settings.peer);
        }
        HostEmu::Scenario scenario(host, handle, out);
        if (peer)
            scenario.SetExtension([&peer](const std::vector<std::string>& fields) { return peer->Command(fields); },
                                  &RemotePeer::Peer::Check);
        if (peer && testClock)
            scenario.SetClockFollower({[&peer](std::uint32_t ms) { peer->MoveClock(ms); }, [&peer]() { peer->LookAtClock(); }});
        status = scenario.Run(settings.commands);
        if (settings.exitAfterMs >= 0)
            WaitForTheExit();
        // A scenario cut short by an exit inside the host's write (the peer's transfer failing,
        // a wait ending) leaves the process's end to that exit.
        HostEmu::WaitForExitUnderWay();
    }
    host.Thread().WaitIdle();
    if (settings.report)
        out << host.Report();
    out << std::flush;
    host.StopThreads();
    HostEmu::ClaimExit();  // an exit begun inside a write meanwhile ends the process instead
    const std::string outputFailure = HostEmu::OutputFailure();
    if (outputFailure.empty())
        return status;
    std::cerr << "host_emulator: " << outputFailure << std::endl;
    return status == 0 ? 1 : status;
}
}

int main(int argc, char** argv)
{
    try
    {
        return Run(argc, argv);
    }
    catch (const HostEmu::NoThread& e)
    {
        std::cerr << "host_emulator: cannot make a thread: " << e.what() << std::endl;
        return 1;
    }
    catch (const std::exception& e)
    {
        // A start of its own that failed (the remote peer's framework): a line, never a terminate.
        std::cerr << "host_emulator: cannot start: " << e.what() << std::endl;
        return 1;
    }
}

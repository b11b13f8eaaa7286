#pragma once
// The remote peer: what runs on the far side of the virtual channel in place of the softphone in
// the remote desktop. It runs the session transport layer in the server role over the emulated
// host's channel (the plug-in's writes come in through the host's write tap; its packets go to
// the plug-in as host chunks of a chosen size, from the host's thread) and talks to the stand-in
// media module through the relay with the frames of tools/RelayProtocol.
//
// It is the remote side's own software: it links its own copy of the session layer, message
// threads and logging, apart from the plug-in module's copy (which binds to itself).
//
// Transfers are paced by the far end's acknowledgements (a window of bytes in flight), as the
// real traffic is paced by requests and responses: the channel has no back-pressure of its own.
//
// Threads: the peer's work runs on its message thread "RemotePeer"; Command runs on the calling
// thread (the host emulator's main thread) and waits, with a limit, for what it started there.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "HelpTable.h"

namespace HostEmu { class Host; }

namespace RemotePeer
{
    // Starts the peer's own framework in the program, once, before any peer exists: its start-up
    // functions, and no log outputs (its records would mix with the plug-in's in the temporary
    // folder and grow in memory).
    void StartOwnFramework();

    // The peer's clock follows a module's test clock (the scenario's "advance-clock"): from the
    // call on, the tick of the peer's framework is the monotonic clock plus an offset that
    // Peer::MoveClock raises, as the module's is, so the peer's time-outs (its session's ping
    // watch) run out with the module's. Call before StartOwnFramework, once.
    void FollowTestClock();

    struct PeerConfig
    {
        std::size_t m_chunkSize = 1600;                     // host chunk size of the peer's packets
        std::chrono::milliseconds m_waitLimit{60000};       // limit of every wait
        bool m_progress = false;                            // progress lines while a transfer runs
        std::size_t m_window = 256 * 1024;                  // bytes in flight per direction
    };

    class Peer
    {
    public:
        // Installs itself as the host's write tap; the host must outlive it. A thread it cannot
        // start raises HostEmu::NoThread (NoThread.h).
        Peer(HostEmu::Host& host, std::ostream& out, const PeerConfig& config);
        // Removes the write tap first, then stops the peer's thread.
        ~Peer();
        Peer(const Peer&) = delete;
        Peer& operator=(const Peer&) = delete;

        // Runs one "peer-..." scenario command (Help() lists them, from the table Command looks
        // names up in; a table never destroyed): 0 done, 3 a wait timed out or a transfer failed.
        // A name the table does not know, fields its form does not take (FieldForm.h) or a module
        // command the module does not take throw std::invalid_argument saying why. Prints
        // "peer.<key>=<value>" lines.
        int Command(const std::vector<std::string>& fields);
        // Throws as Command does for a command it would refuse, without running anything (the
        // scenario checks every command before it runs the first).
        static void Check(const std::vector<std::string>& fields);
        // The peer takes what the plug-in has written so far, then its clock moves on (after
        // FollowTestClock), just before the module's, without a look at its time-outs: what the
        // plug-in writes at its new time comes first. LookAtClock: the time-outs due by now run
        // out. Both from the thread that runs the commands.
        void MoveClock(std::uint32_t ms);
        void LookAtClock();
        static std::vector<HostEmu::HelpRow> Help();

    private:
        class Impl;
        std::unique_ptr<Impl> m_impl;
    };
}

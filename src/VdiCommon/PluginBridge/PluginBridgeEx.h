#pragma once
// The relay at the heart of the plug-in: a bridge between the client transport (the channel
// adapter over the host's virtual channel) and a local TCP server transport the media module
// connects to. Every byte received on one side is sent on the other, unchanged and in order.
//
// When the channel session comes up the bridge opens a fresh server (m_createServer) and starts
// the module against it (m_launchClient); when the session goes, both are dropped. When the
// module's connection is lost, both are dropped and the channel session is ended with a restart
// while the restart limit (3) allows, which starts a new server and module once it is connected
// again; the first loss of a quiet period starts a 300000 ms timer that sets the limit back to 3.
// A module whose process ends before it has connected is lost too ("RuvirIzediz ended before it
// connected: exit status <n>" or "... signal <n>", an error); one that has connected is lost when
// its connection ends.
// Back-pressure: before a chunk of the module's goes on, the client transport says how much of it
// fits below its hold mark (SendRoomFor); when not all of it does, or its send backlog is full
// after it (SendBacklogFull), the bridge keeps the rest and holds the server's receiving
// (HoldReceive) until the client reports OnSendBacklogDrained; the module then meets TCP's
// back-pressure, nothing is dropped. When the module closes with the transport's marker (its
// server reports Disconnected, not FatalError) while the bridge keeps some of what it sent before
// the marker, its server and launcher are dropped, and the channel session ended, only once that
// rest has gone to the client. Each pause and resume is logged, at most one line of each a second;
// one left out is written when its second ends if it still tells the state.
// Data from the channel is not held (the host has no flow control for it).
//
// ExecPluginBridge runs the bridge on a message thread of its own, "Bridge", and returns once the
// bridge and its client transport exist there. Destroying the handle stops that thread; the bridge
// is destroyed on it: the server transport first, then (unless the profile says otherwise) the
// network thread is shut down for good, then the rest. A launch failure breaks the thread's loop
// as well (BridgeLauncher.h), which ends the relay for the rest of the process.

#include <memory>
#include <string>

#include <boost/function.hpp>

#include "Platform/DetachedProcess.h"
#include "RuvirIzedizControl/MbcClientTransp.h"
#include "Utils/IBasicInterface.h"

namespace BvLogV2 { class Log; }
namespace RuvirIzedizControl { class ModulePeer; }

namespace VdiCommon::PluginBridge
{
    struct PluginBridgeProf
    {
        struct ServerTransp
        {
            std::unique_ptr<RuvirIzedizControl::IMbcTransp> m_transp;
            std::string m_port;  // the port it listens on, in decimal ("-1" when it does not listen)
            // Whom it serves, for the launcher to tell once the module has started; null when it
            // serves any loopback peer.
            std::shared_ptr<RuvirIzedizControl::ModulePeer> m_modulePeer;
        };

        // What the launcher of a module gets: the server's port and whom it serves, and the
        // bridge's call for the module's end (to be made on the bridge's thread, while the
        // launcher lives).
        struct ModuleLaunch
        {
            std::string m_port;
            std::shared_ptr<RuvirIzedizControl::ModulePeer> m_modulePeer;
            boost::function<void (const Platform::ProgramEnd&)> m_onEnded;
        };

        using CreateServerFn = boost::function<ServerTransp (BvLogV2::Log&, RuvirIzedizControl::IMbcTranspEvents&)>;
        using LaunchClientFn =
            boost::function<std::unique_ptr<Utils::IVirtualDestroy> (BvLogV2::Log&, const ModuleLaunch&)>;

        CreateServerFn m_createServer;
        LaunchClientFn m_launchClient;
        // The client transport over the channel (RuvirIzedizControl::CreateClientMbcTransport in
        // the plug-in); called on the bridge's thread.
        RuvirIzedizControl::ClientTranspFactory m_createClient;
        // Shut the process's network thread down for good when the bridge goes.
        bool m_shutdownNetThread = true;

        // Fatal "m_createServer && m_launchClient" (and "m_createClient") unless all are set.
        void AssertValid() const;
    };

    // The bridge's restart limit.
    constexpr int c_remoteRestartLimit = 3;
    // The time after a first module loss at which the limit is set back.
    constexpr int c_restoreRestartLimitMs = 300000;

    std::unique_ptr<Utils::IVirtualDestroy> ExecPluginBridge(const PluginBridgeProf& profile);
}

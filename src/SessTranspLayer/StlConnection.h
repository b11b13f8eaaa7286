#pragma once
// One reliable session at a time over a packet transport that may lose its link.
//
// The client role opens a session by itself when its transport is (or becomes) connected, keeps
// it alive with pings (a ping withheld for want of room at the transport goes once there is room;
// the session ends itself once the server's ping watch must have run out with no ping gone) and
// opens a new one after every fault; after a disconnect by either side it
// waits for Connect or for the transport's OnConnected. The server role waits for cmdConnect and
// returns to waiting after every session. Data travels as cmdData packets cut into pieces of the
// transport's size; every ending reaches the owner as Disconnected with a cause (IStl2Owner.h).
//
// Created, used and destroyed on one message thread; the owner and the transport outlive it.
// Destruction stops every timer, sends nothing and tells the owner nothing.

#include <memory>
#include <string>

#include "SessTranspLayer/StlStats.h"
#include "SessTranspLayer/StlTypes.h"

namespace BvLogV2 { class Log; }
namespace Utils { class ByteArray; }

namespace SessTranspLayer
{
    class IStl2Owner;
    class IStlTransport;
    class StlConnectionImpl;

    class StlConnection
    {
    public:
        // Logs under a child of 'log' named "StlClient" or "StlServer". Fatal unless param.IsValid().
        StlConnection(const StlConnectionParam& param, BvLogV2::Log& log, IStl2Owner& owner, IStlTransport& transport);
        ~StlConnection();
        StlConnection(const StlConnection&) = delete;
        StlConnection& operator=(const StlConnection&) = delete;

        void Connect();     // a client that is idle or waiting for its transport opens a session now
        // The peer may still hold the session that ended last (it ended by a failure of the
        // transport that the peer did not see): the next session's cmdConnect goes twice, at once.
        // The peer ends its stale session at the first (a cmdConnect for another session) and
        // accepts the second, its retry; a peer without a stale session accepts the first and
        // ignores the retry.
        void ExpectStalePeerSession();
        void Send(const Utils::ByteArray& data);  // connected: one cmdData; otherwise dropped with a warning
        void Disconnect();  // connected: cmdDisc, and the session ends with dcDiscByUser when answered
        bool IsConnected() const;
        StlStats GetStats() const;
        SrcId GetSrcId() const;
        // A serialised cmdData of the current session, advancing its packet number; nothing is sent.
        // Fatal "m_currSession" without a session.
        Utils::ByteArray GetRawPacketToSend(const Utils::ByteArray& data);
        // The state's name, for diagnostics.
        std::string StateName() const;

    private:
        std::unique_ptr<StlConnectionImpl> m_impl;
    };
}

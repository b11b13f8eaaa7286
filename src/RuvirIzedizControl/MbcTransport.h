#pragma once
// The contract every carrier of media-bridge bytes keeps, and what its owner may rely on.
//
// An IMbcTransp sends opaque bytes, reports its state and can be asked to disconnect; its owner
// hears it through an IMbcTranspEvents it hands over at creation (never owned by the transport,
// and alive as long as the transport). Rules of every implementation:
//  1. One message thread: created, called, destroyed and heard there.
//  2. No event from inside a call the owner makes on it (factory, SendData, GetState, Disconnect):
//     a change made during such a call is reported from a posted message.
//  3. OnRecvData only while the state is Connected; bytes in flight after leaving it are dropped.
//  4. Changes caused by the peer, the network or a failure always come as OnStateChanged; the
//     receiver reads GetState() and does nothing when nothing changed for it.
//  5. Owners test for Connected only.
// An owner destroys a transport outside the transport's own callbacks (post to itself first);
// destruction ends the connection at once and raises nothing. Both interfaces derive virtually
// from Utils::IVirtualDestroy, so a message object (which has it too) can implement them.

#include <cstddef>
#include <string>

#include "BvMeta/SmartEnum.h"
#include "Utils/IBasicInterface.h"

namespace Utils { class ByteArray; }

namespace RuvirIzedizControl
{
    BV_SMART_ENUM_SEQ(TranspState,
                      Disconnected,  // no connection: the initial state and the state after an orderly end
                      Connected,     // data can flow both ways
                      FatalError);   // failed and does not recover by itself

    // A transport's state, a reason text and details for logs. Copyable.
    struct MbcTranspState
    {
        MbcTranspState() = default;
        MbcTranspState(TranspState state, const std::wstring& text, const std::wstring& details = std::wstring())
            : m_state(state), m_text(text), m_details(details)
        {
        }

        bool IsConnected() const { return m_state == TranspState::Connected; }

        // The state's name, then a blank and m_text when m_text is neither empty nor the name;
        // m_details never.
        std::wstring ToString() const;

        TranspState m_state;
        std::wstring m_text;
        std::wstring m_details;
    };

    class IMbcTransp : public virtual Utils::IVirtualDestroy
    {
    public:
        // Sent in order while Connected; otherwise dropped with a warning record.
        virtual void SendData(const Utils::ByteArray& data) = 0;
        virtual MbcTranspState GetState() const = 0;
        // Asks for an orderly end and returns at once; restart asks to connect again afterwards.
        virtual void Disconnect(bool restart) = 0;

        // Back-pressure (optional; the defaults have none).
        // Holds (true) or releases (false) received data: while held no OnRecvData comes; what
        // arrives waits, in order, and the peer is slowed by the medium itself (a TCP peer meets
        // a full window). Releasing delivers what waited from a posted message. Nothing is
        // dropped or reordered. A carrier that cannot hold its peer back ignores it.
        virtual void HoldReceive(bool /*hold*/) {}
        // True while more of what was sent waits than the carrier wants waiting: the owner should
        // hold back further data until OnSendBacklogDrained. Sending still works meanwhile.
        virtual bool SendBacklogFull() const { return false; }
        // How many of 'size' bytes may be sent now without taking the send backlog above the
        // carrier's hold mark (all of them by default). When it is fewer, the backlog is full from
        // this call on (SendBacklogFull), OnSendBacklogDrained follows as for any full period, and
        // the owner sends at most that many and holds the rest back until then.
        virtual std::size_t SendRoomFor(std::size_t size) { return size; }
    };

    class IMbcTranspEvents : public virtual Utils::IVirtualDestroy
    {
    public:
        virtual void OnStateChanged() = 0;                          // read GetState()
        virtual void OnRecvData(const Utils::ByteArray& data) = 0;  // one chunk, in arrival order
        // The send backlog that SendBacklogFull reported has drained, or the carrier takes more
        // again all the same (its peer waits for more before it answers); once per full period,
        // from a message of the transport's own (never inside a call of the owner).
        virtual void OnSendBacklogDrained() {}
    };
}

#pragma once
// One end of a media-bridge control connection over any byte transport.
//
// MbProto<version, TReqList, TRespList> owns the two command lists; the answering end receives
// requests and sends responses, the other end the reverse. Send<T>() frames one message (header,
// then its meta-object encoding) and hands the bytes to the send function before it returns; a
// class outside the outgoing list is fatal ("Sending bad packet with type <raw name>").
// A message whose payload the receiving end would refuse (above PackReceiver::c_maxPayloadSize,
// which also keeps it within the header's 32-bit size field) is not sent: Send<T>() raises
// PacketTooLarge and the send function is not called.
// PutData() feeds received bytes (cut anywhere) and dispatches, in stream order, every packet they
// complete to the contexts (Context.h), the owner's default handler among them.
//
// Bad input from the peer never leaves PutData() as an exception:
//  - a packet that does not fit (direction, version, command, payload) is logged at Error with
//    its text and dropped alone; the stream goes on;
//  - a header check sum mismatch ("CRC code mismatch: ...") is logged at Error and ends the
//    stream: the queued bytes are dropped, later data is ignored, and PutData() says so, so the
//    owner can disconnect its transport.
// These refusals are raised on a thread whose exception stack traces are switched off (they are
// expected, and a trace each would make a flood of bad packets costly).
// Traces go to the child log "proto-<n>" of the owner's log: "Sending <packet>" and "Dispatch to
// <context>; <packet>" under the packet tag (with a dump of the first 16 payload bytes) or at Info,
// never for non-traceable classes.
//
// Threads: the owner's message thread only. A handler may destroy the endpoint (or its owner)
// while PutData() dispatches; PutData() then stops at once and reports it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <typeinfo>

#include <boost/function.hpp>

#include "BvLogV2/Log.h"
#include "ESS/ErrorsSubsystem.h"
#include "MbProtocol/CommandList.h"
#include "MbProtocol/Context.h"

namespace MbProtocol
{
    class PackReceiver;

    // "Packet <type> of <n> payload bytes is above the limit of <max> bytes; not sent".
    ESS_TYPEDEF(PacketTooLarge);

    // The serialised packet: the header for 'header' followed by the message's encoding. A payload
    // the header's 32-bit size field cannot hold raises PacketTooLarge.
    Utils::ByteArray MakePacket(const PackHeader& header, const BvMeta::ObjectBase& message);
    // The same into 'out': its record is reused, the message encoded straight into it, when 'out'
    // is its sole owner and it has room; else 'out' becomes a new array. The check sum goes
    // through 'crc'.
    void MakePacket(const PackHeader& header, const BvMeta::ObjectBase& message, Utils::ByteArray& out,
                    LastHeaderCrc& crc);

    class MbProtoCore : public ContextHandler
    {
    public:
        using DataSendFn = boost::function<void (const Utils::ByteArray&)>;

        enum class PutResult
        {
            Ok,            // every complete packet dispatched (refused ones logged)
            StreamEnded,   // the stream cannot be read any more; nothing more is read from it
            EndpointGone,  // a handler destroyed the endpoint: do not touch it
        };

        ~MbProtoCore() override;

        PutResult PutData(const Utils::ByteArray& data);

        BvLogV2::Log& GetLog() override { return m_log; }
        bool IsAnswering() const { return m_answering; }
        const CommandList& OutList() const { return *m_outList; }
        const CommandList& InList() const { return *m_inList; }
        // The received packets refused so far (each logged and dropped).
        std::uint64_t RefusedCount() const { return m_refused; }

    protected:
        MbProtoCore(int version, bool answering, BvLogV2::Log& log, const DataSendFn& sendFn,
                    const Context::OnPacketFn& defaultHandler, std::unique_ptr<CommandList> requests,
                    std::unique_ptr<CommandList> responses);

        void SendObject(const std::type_info& type, ContextId contextToDispatch, ContextId contextToReply,
                        const BvMeta::ObjectBase& message);

    private:
        CommandId OutCommand(const std::type_info& type);
        void TraceSending(const PackHeader& header, const Utils::ByteArray& packet, const std::string& typeName);

        int m_version;
        bool m_answering;
        BvLogV2::Log m_log;
        DataSendFn m_sendFn;
        std::unique_ptr<CommandList> m_requests;
        std::unique_ptr<CommandList> m_responses;
        const CommandList* m_outList;
        const CommandList* m_inList;
        std::unique_ptr<PackReceiver> m_receiver;  // null once the stream has ended
        std::uint64_t m_refused = 0;
        // The last packet sent, up to this size: its array is reused for the next one once no one
        // else holds it.
        static constexpr std::size_t c_keptPacketCapacity = 2 * 1024 * 1024;
        Utils::ByteArray m_outgoing;
        LastHeaderCrc m_outgoingCrc;
        const std::type_info* m_lastSentType = nullptr;  // the class last sent and its command
        CommandId m_lastSentCommand;
    };

    template<int c_protoVersion, class TReqList, class TRespList>
    class MbProto : public MbProtoCore
    {
    public:
        // 'answering': receives requests and sends responses. The send function must be set.
        MbProto(bool answering, BvLogV2::Log& log, const DataSendFn& sendFn, const Context::OnPacketFn& defaultHandler)
            : MbProtoCore(c_protoVersion, answering, log, sendFn, defaultHandler, std::make_unique<TReqList>(),
                          std::make_unique<TRespList>())
        {
        }

        template<class T>
        void Send(ContextId contextToDispatch, ContextId contextToReply, const T& message)
        {
            SendObject(typeid(T), contextToDispatch, contextToReply, message);
        }
    };
}

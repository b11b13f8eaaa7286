/*
 * Implements one endpoint of the stream, for both directions. Received bytes go into the receiver,
 * which yields packets that are dispatched one at a time; an outgoing message is looked up in the
 * command list, serialised, given its header and passed to the send function. The answering flag
 * decides which list serves which direction. Callbacks in both directions may destroy the
 * endpoint, so after them no member is used unless Dispatch() has said that the object is still
 * there.
 */
#include "MbProtocol/MbProto.h"

#include <cstring>
#include <limits>
#include <string>

#include "ESS/ErrorsSubsystem.h"
#include "ESS/EssAssertElse.h"
#include "MbProtocol/PackReceiver.h"
#include "MbProtocol/Packet.h"

namespace MbProtocol
{
    namespace
    {
        void CheckPayloadSize(std::size_t size, std::size_t maxSize, const std::string& typeName)
        {
            // A payload of exactly the limit passes.
            if (size <= maxSize)
                return;
            ESS_THROW(PacketTooLarge, "Packet " + typeName + " of " + std::to_string(size) +
                                          " payload bytes is above the limit of " + std::to_string(maxSize) +
                                          " bytes; not sent");
        }
    }

    Utils::ByteArray MakePacket(const PackHeader& header, const BvMeta::ObjectBase& message)
    {
        Utils::ByteArray res;
        // A fresh value for each call, so nothing carries over from one packet to the next in this
        // form.
        LastHeaderCrc crc;
        MakePacket(header, message, res, crc);
        return res;
    }

    void MakePacket(const PackHeader& header, const BvMeta::ObjectBase& message, Utils::ByteArray& out,
                    LastHeaderCrc& crc)
    {
        // The payload is written first, behind room for the header, because the header needs the
        // payload size.
        BvMeta::BvMetaMsgpackSerializer::Serialize(message, HeaderSize(), out);
        ESS_ASSERT(out.Size() >= HeaderSize());
        // Has to precede the narrowing cast below: with a 32-bit unsigned int, a payload of 2^32 +
        // 5 bytes would be announced as 5.
        CheckPayloadSize(out.Size() - HeaderSize(), std::numeric_limits<std::uint32_t>::max(),
                         typeid(message).name());
        WriteHeader(out.GetDataForWrite(), header, static_cast<unsigned int>(out.Size() - HeaderSize()), crc);
    }

    // Takes over both lists; the in and out pointers only refer to them. An answering endpoint
    // sends responses and reads requests, the other one the reverse. The pointers are taken from
    // the members, as the parameters are empty once moved from.
    MbProtoCore::MbProtoCore(int version, bool answering, BvLogV2::Log& log, const DataSendFn& sendFn,
                             const Context::OnPacketFn& defaultHandler, std::unique_ptr<CommandList> requests,
                             std::unique_ptr<CommandList> responses)
        : ContextHandler(defaultHandler), m_version(version), m_answering(answering), m_log(log, "proto", true),
          m_sendFn(sendFn), m_requests(std::move(requests)), m_responses(std::move(responses)),
          m_outList(m_answering ? m_responses.get() : m_requests.get()),
          m_inList(m_answering ? m_requests.get() : m_responses.get())
    {
        ESS_ASSERT(m_sendFn);
        m_receiver = std::make_unique<PackReceiver>(m_version, *m_inList);
    }

    // Defined here, where PackReceiver is a complete type, which the deletion of m_receiver needs.
    MbProtoCore::~MbProtoCore() = default;

    MbProtoCore::PutResult MbProtoCore::PutData(const Utils::ByteArray& data)
    {
        // True after a header mismatch: later data is dropped unread.
        if (!m_receiver)
            return PutResult::StreamEnded;
        m_receiver->Put(data);
        // One chunk may complete several packets or none, so packets are taken until the receiver
        // has no more to give.
        while (m_receiver->Ready())
        {
            boost::optional<Packet> packet;
            try
            {
                // Refusals of outside input are expected: their reports need no stack trace.
                const ESS::ExceptionStackTraceScopedDisabler noStackTrace;
                if (!m_receiver->PeekPacket(packet))
                    return PutResult::Ok;
            }
            catch (const HeaderCrcMismatch& e)
            {
                m_log.Add(*BvLogV2::g_error, L"{}; the stream is dropped", e.getTextMessage());
                // Without a receiver the input side stays closed for the rest of the endpoint's
                // life. Sending does not look at it and goes on.
                m_receiver.reset();
                return PutResult::StreamEnded;
            }
            catch (const BadIncomingPacket& e)
            {
                m_log.Add(*BvLogV2::g_error, L"{}", e.getTextMessage());
                // Only this packet is lost. The loop can go on because it relies on PeekPacket()
                // having moved past the refused one.
                ++m_refused;
                continue;
            }
            // Outside the try block on purpose: stack traces are enabled again as before, and an
            // exception from a handler is not mistaken for refused input. On false this object is
            // destroyed, so the loop must not test m_receiver again.
            if (!Dispatch(*packet))
                return PutResult::EndpointGone;
        }
        return PutResult::Ok;
    }

    void MbProtoCore::SendObject(const std::type_info& type, ContextId contextToDispatch, ContextId contextToReply,
                                 const BvMeta::ObjectBase& message)
    {
        const CommandId cmd = OutCommand(type);
        // A class that is not in the outgoing list is a programming error, not a runtime
        // condition, and ends here.
        if (cmd.IsBad())
            ESS_HALT(std::string("Sending bad packet with type ") + type.name());
        const CommandList::Info& info = m_outList->At(cmd);

        PackHeader header;
        header.isRequest = m_answering ? 0 : 1;
        header.cmd = cmd;
        header.contextToDispatch = contextToDispatch;
        header.contextToReply = contextToReply;
        header.ver = m_version;
        // Both size checks are inside, so the buffer is released whichever limit was passed.
        try
        {
            MakePacket(header, message, m_outgoing, m_outgoingCrc);
            // The second, separate limit is the receiver's own, applied here so that an oversized
            // message fails at its sender.
            CheckPayloadSize(m_outgoing.Size() - HeaderSize(), PackReceiver::c_maxPayloadSize, info.m_typeName);
        }
        catch (const PacketTooLarge&)
        {
            m_outgoing = Utils::ByteArray();  // nothing of it is kept
            throw;
        }
        // The send function gets a second holder of the packet: a Send() nested in it, and the
        // next one while a receiver keeps the bytes, take a new array and never write over these.
        // A large array is not kept. Nothing of the endpoint is touched after the call (it may
        // destroy the endpoint).
        const Utils::ByteArray packet =
            m_outgoing.Capacity() <= c_keptPacketCapacity ? m_outgoing : std::move(m_outgoing);
        // Traced before the send, since the log and the list entry behind info belong to the
        // endpoint, which may be gone afterwards.
        if (!info.m_nonTraceable)
            TraceSending(header, packet, info.m_typeName);
        m_sendFn(packet);
    }

    // Remembers the last class sent, so a run of messages of one class costs one pointer
    // comparison each instead of a search through the list.
    CommandId MbProtoCore::OutCommand(const std::type_info& type)
    {
        if (&type == m_lastSentType)
            return m_lastSentCommand;
        const CommandId cmd = m_outList->TypeToCommand(type);
        // A failed look-up is not remembered and leaves the previous pair in place.
        if (!cmd.IsBad())
        {
            // The address can be kept because type_info objects live until the program ends.
            m_lastSentType = &type;
            m_lastSentCommand = cmd;
        }
        return cmd;
    }

    void MbProtoCore::TraceSending(const PackHeader& header, const Utils::ByteArray& packet,
                                   const std::string& typeName)
    {
        // At most one record is written, the packet tag taking precedence over the info level. The
        // text is built inside the branches, so nothing is formatted when both levels are off.
        if (m_log.Active(g_tagPacket.Level()))
            m_log.Put(("Sending " + Packet::ToString(header, packet, typeName, true, true)).c_str(), g_tagPacket);
        else if (m_log.Active(BvLogV2::g_info->Level()))
            m_log.Put(("Sending " + Packet::ToString(header, packet, typeName, false, true)).c_str(), *BvLogV2::g_info);
    }
}

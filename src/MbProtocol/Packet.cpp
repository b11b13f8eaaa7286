/*
 * Checks a received header against the endpoint's version and the incoming command list, decodes
 * the message, and builds the text used in logs and refusals. Both constructors end in Decode(),
 * which turns the reason returned by Init(), or the text of an exception thrown in it, into
 * BadIncomingPacket. Decoding reads m_source directly; Payload() makes the separate array when a
 * text or a caller asks for it.
 */
#include "MbProtocol/Packet.h"

#include <exception>
#include <utility>

#include "BvLogV2/Log.h"
#include "MbProtocol/CommandList.h"
#include "Platform/PlatformStackTrace.h"
#include "Utils/StringUtils.h"

namespace MbProtocol
{
    // Never destroyed: a thread may still log a packet while the process exits.
    const TagPacket& g_tagPacket = *new TagPacket();

    namespace
    {
        constexpr std::size_t c_dumpBytes = 16;

        // Gives m_commandType a valid target until Init() finds the class, so refusals can
        // dereference it without a null test.
        const std::string& NoCommandType()
        {
            static const std::string s_empty;
            return s_empty;
        }

        // The message of an exception without the report around it (no stack trace in a reason).
        std::string Reason(const std::exception& e)
        {
            if (const auto* ess = dynamic_cast<const ESS::BaseException*>(&e))
                return Utils::WstringToUtf8(ess->getTextMessage());
            return e.what();
        }
    }

    bool Traced(const BvLogV2::Log& log)
    {
        // These are the two levels ToLog() falls back on when it does not write at Error.
        return log.Active(g_tagPacket.Level()) || log.Active(BvLogV2::g_info->Level());
    }

    std::string FormatTypeid(const std::string& rawTypeName)
    {
        const std::string readable = Platform::FormatTypeidName(rawTypeName.c_str());
        // Keeps what follows the last colon: "MbProtocol::Packet" gives "Packet", and a name
        // without a colon is returned whole.
        const std::size_t colon = readable.rfind(':');
        return colon == std::string::npos ? readable : readable.substr(colon + 1);
    }

    // The size and the payload are taken from m_source, which is declared before them and so
    // initialised first; 'payload' has been moved from by then.
    Packet::Packet(int version, const PackHeader& header, Utils::ByteArray payload, const CommandList& incoming)
        : m_version(version), m_header(header), m_source(std::move(payload)), m_payloadSize(m_source.Size()),
          m_payload(m_source), m_payloadMade(true), m_commandType(&NoCommandType())
    {
        Decode(incoming);
    }

    Packet::Packet(int version, const PackHeader& header, Utils::ByteArray source, std::size_t offset, std::size_t size,
                   const CommandList& incoming)
        : m_version(version), m_header(header), m_source(std::move(source)), m_payloadOffset(offset),
          m_payloadSize(size), m_commandType(&NoCommandType())
    {
        // Comparing with the remaining size avoids the sum offset + size, which could wrap around.
        // Empty payloads go through the other constructor.
        ESS_ASSERT(size != 0 && offset <= m_source.Size() && size <= m_source.Size() - offset);
        Decode(incoming);
    }

    const Utils::ByteArray& Packet::Payload() const
    {
        if (m_payloadMade)
            return m_payload;
        // A payload that fills the whole source shares its array; 30 bytes at offset 25 of a
        // 100-byte chunk are copied out. The first call writes mutable members without a lock, so
        // this const method still belongs to one thread.
        m_payload = m_payloadOffset == 0 && m_payloadSize == m_source.Size()
            ? m_source
            : Utils::ByteArray(m_source.GetData() + m_payloadOffset, m_payloadSize);
        m_payloadMade = true;
        return m_payload;
    }

    void Packet::Decode(const CommandList& incoming)
    {
        std::string error;
        try
        {
            error = Init(incoming);
        }
        catch (const std::exception& e)
        {
            error = Reason(e);
        }
        // Raised outside the try block, so the refusal is not caught and reworded here. An empty
        // string means that Init() succeeded.
        if (!error.empty())
            ThrowBadPacket(m_header, Payload(), *m_commandType, error);
    }

    std::string Packet::ValidateHeader(const CommandList& incoming) const
    {
        // Comparing with 0 first makes any non-zero isRequest count as a request.
        if ((m_header.isRequest != 0) != incoming.IsRequestList())
            return "Bad req/resp in packet";
        if (m_header.ver != m_version)
            return "Bad version " + std::to_string(m_header.ver);
        return std::string();
    }

    std::string Packet::Init(const CommandList& incoming)
    {
        // Direction and version come before the command, since a command number has meaning only
        // as a position in the matching list.
        const std::string error = ValidateHeader(incoming);
        if (!error.empty())
            return error;
        const std::int32_t cmd = m_header.cmd.Value();
        // The range is checked before At() is called: with 10 commands, 0 to 9 pass.
        if (cmd < 0 || static_cast<std::size_t>(cmd) >= incoming.Count())
            return "bad command";
        const CommandList::Info& info = incoming.At(m_header.cmd);
        ESS_ASSERT(info.m_type != nullptr && info.m_lastingTypeName != nullptr);
        // The class is recorded before Create() runs, so a refusal caused by a decoding error can
        // name it.
        m_type = info.m_type;
        m_commandType = info.m_lastingTypeName;
        m_nonTraceable = info.m_nonTraceable;
        // A null array, possible with an empty payload, is passed on as a null pointer with size 0
        // instead of being asked for its data.
        const Platform::byte* payload = m_source.IsNull() ? nullptr : m_source.GetData() + m_payloadOffset;
        m_data = incoming.Create(m_header.cmd, payload, m_payloadSize);
        ESS_ASSERT(m_data);
        return std::string();
    }

    void Packet::ThrowBadPacket(const PackHeader& header, const Utils::ByteArray& payload, const std::string& typeName,
                                const std::string& reason)
    {
        // Static, so PackReceiver can refuse an oversized header for which no Packet is ever
        // constructed.
        ESS_THROW(BadIncomingPacket, "Bad incoming packet " + ToString(header, payload, typeName, true, false) + "; " +
                                         reason);
    }

    std::string Packet::ToString(const PackHeader& header, const Utils::ByteArray& payload, const std::string& typeName,
                                 bool dump, bool withHeader)
    {
        // With the header included, a 125-byte array has its payload at offset 25 and is reported
        // as data[100].
        const std::size_t payloadOffset = withHeader ? HeaderSize() : 0;
        ESS_ASSERT(payloadOffset <= payload.Size());
        std::string res = "PACKET ";
        res += header.isRequest != 0 ? "req" : "resp";
        res += " cmd = " + std::to_string(header.cmd.Value());
        // The name is empty when the packet was refused before its command was found; the brackets
        // are then left out.
        if (!typeName.empty())
            res += " [" + FormatTypeid(typeName) + "]";
        res += " contextToDispatch = " + std::to_string(header.contextToDispatch);
        res += " contextToReply = " + std::to_string(header.contextToReply);
        res += " ver = " + std::to_string(header.ver);
        res += " data[" + std::to_string(payload.Size() - payloadOffset) + "]";
        // The dump is capped at c_dumpBytes, so a large payload does not make a long record.
        if (dump)
            res += " {" + payload.ToString(c_dumpBytes, payloadOffset) + "}";
        return res;
    }

    void Packet::ToLog(std::string prefix, const BvLogV2::Log& log, bool error) const
    {
        if (prefix.empty() || prefix.back() != ' ')
            prefix += ' ';
        // The chain writes one record at most. An error whose level is inactive falls through to
        // the packet tag, then to Info, and the text is built only inside the branch that writes
        // it.
        if (error && log.Active(BvLogV2::g_error->Level()))
            log.Put((prefix + ToString(m_header, Payload(), *m_commandType, true, false)).c_str(), *BvLogV2::g_error);
        else if (log.Active(g_tagPacket.Level()))
            log.Put((prefix + ToString(m_header, Payload(), *m_commandType, true, false)).c_str(), g_tagPacket);
        else if (log.Active(BvLogV2::g_info->Level()))
            log.Put((prefix + ToString(m_header, Payload(), *m_commandType, false, false)).c_str(), *BvLogV2::g_info);
    }
}

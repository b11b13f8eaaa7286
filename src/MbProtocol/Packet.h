#pragma once
// One received media-bridge packet: its header, its payload and the message decoded from it,
// checked against the command list of the incoming direction and the endpoint's version.
//
// A Packet exists only fully decoded: the constructor refuses anything else with
// BadIncomingPacket, "Bad incoming packet " + the packet text + "; " + the reason ("Bad req/resp
// in packet", "Bad version <n>", "bad command", or the decoder's message). Made, dispatched and
// released on the receiving endpoint's thread; its message is shared with whoever keeps it.
// A packet may be made over a part of a received chunk: the message is decoded in place and the
// payload's own array is made only when Payload() is first asked for (texts, refusals, tests).

#include <cstddef>
#include <cstdint>
#include <string>
#include <typeinfo>

#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>

#include "BvLogV2/BvLogTagV2.h"
#include "ESS/ErrorsSubsystem.h"
#include "MbProtocol/MetaObject.h"
#include "MbProtocol/PackHeader.h"
#include "Utils/ByteArray.h"

namespace BvLogV2 { class Log; }

namespace MbProtocol
{
    class CommandList;

    ESS_TYPEDEF(BadIncomingPacket);

    // The tag of packet traces (level 16, named "Packet").
    class TagPacket : public BvLogV2::UserTag
    {
    };
    extern const TagPacket& g_tagPacket;  // never destroyed

    // Whether the log writes packet traces (under the packet tag or at Info): texts are built only then.
    bool Traced(const BvLogV2::Log& log);

    // The class name without its namespaces, from a raw type name.
    std::string FormatTypeid(const std::string& rawTypeName);

    class Packet : boost::noncopyable
    {
    public:
        Packet(int version, const PackHeader& header, Utils::ByteArray payload, const CommandList& incoming);
        // The payload is the 'size' bytes (at least 1) of 'source' from 'offset'; 'source' is shared.
        Packet(int version, const PackHeader& header, Utils::ByteArray source, std::size_t offset, std::size_t size,
               const CommandList& incoming);

        // The message when the packet's command is T, else null.
        template<class T>
        boost::shared_ptr<T> As() const
        {
            ESS_ASSERT(m_type != nullptr && m_data);
            if (m_type != &typeid(T) && *m_type != typeid(T))
                return boost::shared_ptr<T>();
            // The list made the message as its entry's class, which is T.
            return boost::static_pointer_cast<T>(m_data);
        }

        const PackHeader& Header() const { return m_header; }
        const Utils::ByteArray& Payload() const;
        const std::string& CommandType() const { return *m_commandType; }
        bool NonTraceable() const { return m_nonTraceable; }
        const MetaObjectPtr& Data() const { return m_data; }

        // "PACKET req|resp cmd = N [Class] contextToDispatch = N contextToReply = N ver = N data[N]"
        // and, with 'dump', " {" + the first 16 payload bytes in hex + "}". 'withHeader': 'data' is
        // a whole serialised packet whose payload starts after the header.
        static std::string ToString(const PackHeader& header, const Utils::ByteArray& data,
                                    const std::string& typeName, bool dump, bool withHeader);

        // One record at most: at Error when 'error' and Error is active; else under the
        // packet tag; else at Info without the dump.
        void ToLog(std::string prefix, const BvLogV2::Log& log, bool error) const;

        // Raises BadIncomingPacket for the packet described by the three values.
        [[noreturn]] static void ThrowBadPacket(const PackHeader& header, const Utils::ByteArray& payload,
                                                const std::string& typeName, const std::string& reason);

    private:
        void Decode(const CommandList& incoming);       // refuses with BadIncomingPacket
        std::string Init(const CommandList& incoming);  // the refusal, or empty
        std::string ValidateHeader(const CommandList& incoming) const;

        int m_version;
        PackHeader m_header;
        Utils::ByteArray m_source;  // holds the payload's bytes
        std::size_t m_payloadOffset = 0;
        std::size_t m_payloadSize = 0;
        mutable Utils::ByteArray m_payload;  // the payload alone, once made
        mutable bool m_payloadMade = false;
        const std::type_info* m_type = nullptr;  // the command's class, once known
        const std::string* m_commandType;        // its raw name (lives as long as the process), or empty
        bool m_nonTraceable = false;
        MetaObjectPtr m_data;
    };
}

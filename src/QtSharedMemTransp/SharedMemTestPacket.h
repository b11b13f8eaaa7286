#pragma once
// What the two sides of the shared-memory self-test ("SharedMemTranspTest") exchange: numbered
// test packets in media-bridge framing (protocol version 1, dispatch and reply context 1). Each
// direction's command list holds TestPacket alone, at command 0; the server sends from RespList,
// the client from RequestList. Plain data, usable on any thread.

#include <cstdint>

#include "BvMeta/MetaInfo.h"
#include "MbProtocol/CommandList.h"
#include "MbProtocol/MetaObject.h"
#include "Utils/ByteArray.h"

namespace QtSharedMemTransp
{
    namespace SelfTest
    {
        constexpr int c_protoVersion = 1;
        constexpr MbProtocol::ContextId c_packetContext = 1;

        class TestPacket : public MbProtocol::MetaObject
        {
        public:
            TestPacket() { Clear(); }
            std::int32_t m_packetNum;    // the sender's running number, from 0
            Utils::ByteArray m_payload;  // 819 to 6144 bytes, one repeated byte
            BV_META_FIELDS(m_packetNum, m_payload)
        };

        class RequestList : public MbProtocol::CommandList
        {
        public:
            RequestList();
        };

        class RespList : public MbProtocol::CommandList
        {
        public:
            RespList();
        };
    }
}

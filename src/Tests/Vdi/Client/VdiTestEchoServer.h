#pragma once
// The self-test of the raw virtual channel: takes every packet the low-level transport delivers,
// checks that the packets carry the numbers 0 to 9999 in order (32-bit words in host byte order,
// over any number of packets; bytes after the last whole word are ignored), reports its progress
// ("Packet received, percent: <p>") on its log and the standard output, and sends every packet
// back unchanged, cut to the channel's maximum packet length. A connected or disconnected event
// starts the count over. An echo that finds the channel down (maximum length 0) is dropped.
//
// Lives on its message thread, which owns it (it goes when the loop ends); everything runs there.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "BvLogV2/Log.h"
#include "VdiCommon/ILowLevelTransport.h"
#include "iCore/MsgObject.h"

namespace Tests::Vdi::Client
{
    class VdiTestEchoServer : public iCore::MsgObject, public VdiCommon::ILowLevelTransportEvents
    {
    public:
        static constexpr std::uint32_t c_lastNumber = 9999;

        // Fatal "llCreateCallback" when empty. No transport: "Something went wrong, cannot create
        // Citrix env" and the current message thread stops.
        explicit VdiTestEchoServer(const VdiCommon::LlCreateFn& llCreateCallback);
        ~VdiTestEchoServer() override;

        void OnConnected(bool connected, std::size_t maxLength) override;
        void OnDataRecv(const Utils::ByteArray& packet) override;

    private:
        void Output(const std::wstring& text);
        void ProcessData(const Utils::ByteArray& packet);
        void Echo(Utils::ByteArray packet);
        void SendDataRes(const VdiCommon::SendDataRes& result);

        std::unique_ptr<VdiCommon::ILowLevelTransport> m_transport;
        BvLogV2::Log m_log;
        std::uint64_t m_nextNumber = 0;
        std::size_t m_maxLength = 0;
    };
}

/*
 * Checks a numbered stream that arrives over a low-level transport and sends it back. The
 * constructor creates the transport with this object as its event receiver and starts it; a
 * delivered packet is first checked by ProcessData and then echoed from a separately posted
 * message. OnConnected supplies the length limit that Echo relies on, so nothing is sent back
 * before a connection has been reported.
 */
#include "Tests/Vdi/Client/VdiTestEchoServer.h"

#include <cstring>
#include "Utils/FmtOutput.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

#include "BvLogV2/LogInstance.h"
#include "ESS/ErrorsSubsystem.h"
#include "Utils/ByteArray.h"
#include "iCore/MsgThread.h"

namespace Tests::Vdi::Client
{
    VdiTestEchoServer::VdiTestEchoServer(const VdiCommon::LlCreateFn& llCreateCallback)
        : iCore::MsgObject(OwnedByThread), m_log(BvLogV2::RootNode(), "EchoServer")
    {
        ESS_ASSERT(llCreateCallback);
        m_transport = llCreateCallback(VdiCommon::LlEnvToCreate{getMsgThread(), m_log, *this});
        if (!m_transport)
        {
            m_log.Add(*BvLogV2::g_info, "Something went wrong, cannot create Citrix env");
            getMsgThread().Break();
            return;
        }
        m_transport->Start();
        Output(L"EchoServer starting.");
    }

    VdiTestEchoServer::~VdiTestEchoServer()
    {
        // The transport was handed m_log and this object. m_log is declared after m_transport and
        // would be destroyed first, so the transport is released here while both are still whole.
        m_transport.reset();
    }

    void VdiTestEchoServer::Output(const std::wstring& text)
    {
        m_log.Add(*BvLogV2::g_info, text.c_str());
        Utils::g_fmtCout.Output(text);
    }

    void VdiTestEchoServer::OnConnected(bool connected, std::size_t maxLength)
    {
        Output(fmt::format(L"OnConnected: {}", connected));
        m_log.Add(*BvLogV2::g_info, "Client side max buffer lenght: {}", maxLength);
        m_nextNumber = 0;
        m_maxLength = maxLength;
    }

    void VdiTestEchoServer::OnDataRecv(const Utils::ByteArray& packet)
    {
        m_log.Add(*BvLogV2::g_info, "OnDataReceived, packet size: {}", packet.Size());
        ProcessData(packet);
        PutMsg(this, &VdiTestEchoServer::Echo, packet);
    }

    void VdiTestEchoServer::ProcessData(const Utils::ByteArray& packet)
    {
        packet.AssertIsNotNull();
        const std::size_t words = packet.Size() / 4;
        for (std::size_t i = 0; i < words; ++i)
        {
            std::uint32_t word = 0;
            std::memcpy(&word, packet.GetData() + i * 4, 4);
            if (m_nextNumber != word)
            {
                // The expected number stays as it is: the next packet is checked against the same
                // one, and the progress line below is still written.
                Output(fmt::format(L"Test failed. Invalid number sequence, expected {}, actual {}.", m_nextNumber, word));
                break;
            }
            m_nextNumber = std::uint64_t(word) + 1;
            if (word == c_lastNumber)
            {
                Output(fmt::format(L"Packet received, percent: {}", 100.0));
                Output(L"===========================");
                m_nextNumber = 0;
                return;
            }
        }
        // m_nextNumber equals the count of numbers accepted so far: after 0 to 2499 it is 2500,
        // shown as 25.0.
        Output(fmt::format(L"Packet received, percent: {:.{}f}", m_nextNumber * 100 / 10000.0, 1));
    }

    void VdiTestEchoServer::Echo(Utils::ByteArray packet)
    {
        // The channel may have gone down between the posting and this call. Past this check the
        // limit is at least 1, so SplitBySize is not asked for pieces of 0 bytes.
        if (m_maxLength == 0)
        {
            m_log.Add(*BvLogV2::g_warning, "Echo of {} bytes dropped: the channel is down", packet.Size());
            return;
        }
        const auto callback = [this](const VdiCommon::SendDataRes& result) { SendDataRes(result); };
        if (packet.Size() <= m_maxLength)
        {
            m_transport->SendPacket(packet, callback);
            return;
        }
        for (const Utils::ByteArray& piece : packet.SplitBySize(m_maxLength))
            m_transport->SendPacket(piece, callback);
    }

    void VdiTestEchoServer::SendDataRes(const VdiCommon::SendDataRes& result)
    {
        m_log.Add(*BvLogV2::g_info, "SendDataRes: {}", result.ToString());
    }
}

#pragma once
// The owner of a low-level packet transport in tests: lives on a message thread, holds the
// transport, sends through it and records what it hears: "Connected:<flag>:<size>",
// "Data:<size>" and "Result:<name>:<tag>", marked " (inside a call)" when it came during one of
// the owner's own calls and " (off thread)" when it came on another thread than the owner's.
// Any thread may read the record.

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "TestSupport/WaitHelpers.h"
#include "VdiCommon/ILowLevelTransport.h"
#include "iCore/MsgObject.h"
#include "iCore/MsgThread.h"

namespace TestSupport
{
    class LlTransportOwner : public iCore::MsgObject, public VdiCommon::ILowLevelTransportEvents
    {
    public:
        explicit LlTransportOwner(iCore::MsgThread& thread) : iCore::MsgObject(thread) {}

        void OnConnected(bool connected, std::size_t maxPacketSize) override
        {
            Add("Connected:" + std::to_string(connected) + ":" + std::to_string(maxPacketSize));
        }

        void OnDataRecv(const Utils::ByteArray& data) override
        {
            // The test opens the gate when it has sent what the blocked owner must not take; the
            // limit only keeps a broken test from hanging, and is well beyond any such sending on
            // a loaded machine under ThreadSanitizer (the test runner's own limit is 300 s).
            if (m_block != nullptr)
                m_block->Wait(std::chrono::minutes(4));
            Add("Data:" + std::to_string(data.Size()));
            std::lock_guard<std::mutex> lock(m_mutex);
            m_packets.push_back(data);
        }

        // On the owner's thread: sends and records the result under the tag.
        void Send(const Utils::ByteArray& data, const std::string& tag)
        {
            m_inCall = true;
            m_transport->SendPacket(data, [this, tag](const VdiCommon::SendDataRes& res) { OnResult(res, tag); });
            m_inCall = false;
        }

        std::vector<std::string> Events() const
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            return m_events;
        }

        std::vector<Utils::ByteArray> Packets() const
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            return m_packets;
        }

        std::size_t CountEvents(const std::string& prefix) const
        {
            std::size_t n = 0;
            for (const std::string& e : Events())
                n += e.rfind(prefix, 0) == 0 ? 1 : 0;
            return n;
        }

        std::unique_ptr<VdiCommon::ILowLevelTransport> m_transport;
        Gate* m_block = nullptr;             // OnDataRecv waits for it when set
        std::string m_resendOnFirstResult;  // a tag: the first result sends again from inside

    private:
        void OnResult(const VdiCommon::SendDataRes& res, const std::string& tag)
        {
            Add("Result:" + res.ToString() + ":" + tag);
            if (m_resendOnFirstResult.empty())
                return;
            const std::string again = m_resendOnFirstResult;
            m_resendOnFirstResult.clear();
            Send(Utils::ByteArray(std::string("again")), again);
        }

        void Add(std::string e)
        {
            if (m_inCall)
                e += " (inside a call)";
            if (!getMsgThread().InCurrentThreadContext())
                e += " (off thread)";
            std::lock_guard<std::mutex> lock(m_mutex);
            m_events.push_back(e);
        }

        bool m_inCall = false;
        mutable std::mutex m_mutex;
        std::vector<std::string> m_events;
        std::vector<Utils::ByteArray> m_packets;
    };
}

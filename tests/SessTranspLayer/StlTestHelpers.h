/*
 * Turns what a connection reports and sends into strings, packets and hex text that a test can
 * compare directly. RecordingOwner keeps its events and data under a mutex, so a test can read
 * them while another thread delivers. RawPeer runs each arriving chunk through its own parser and
 * has no lock, so its fields are to be read only when no delivery is under way. The builders work
 * the other way: Wire makes the bytes of one packet, and Concat and Slice join or cut them so that
 * chunks need not match packet boundaries.
 */
#pragma once
// Shared pieces of the session transport tests: a log that keeps its records, an owner that
// records what it hears, a raw peer that parses what reaches its end of a memory channel, and
// packet builders.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "TestSupport/CaptureLog.h"
#include "SessTranspLayer/IStl2Owner.h"
#include "SessTranspLayer/IStlTransport.h"
#include "SessTranspLayer/StlPacket.h"
#include "SessTranspLayer/StlPacketSerializer.h"
#include "Utils/ByteArray.h"

namespace StlTest
{
    using TestSupport::CaptureLog;

    // Records "Connected", "Data:<size>" and "Disc:<cause>"; keeps the data.
    class RecordingOwner : public SessTranspLayer::IStl2Owner
    {
    public:
        void Connected(SessTranspLayer::SrcId id) override
        {
            Add("Connected");
            m_lastId = id;
        }
        void ReceiveData(const Utils::ByteArray& data, SessTranspLayer::SrcId id) override
        {
            // Locks here instead of calling Add, so that the event and its data appear together.
            // Add takes the same mutex, which is not recursive, and must not be called while it is
            // held.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_events.push_back("Data:" + std::to_string(data.Size()));
            m_data.push_back(data);
            m_lastId = id;
        }
        void Disconnected(SessTranspLayer::DiscCause cause, SessTranspLayer::SrcId id) override
        {
            Add("Disc:" + cause.ToString());
            m_lastId = id;
        }

        std::vector<std::string> Events() const
        {
            // The return value is copied before the lock is released, so the caller compares a
            // snapshot that later events do not change.
            std::lock_guard<std::mutex> lock(m_mutex);
            return m_events;
        }
        std::vector<Utils::ByteArray> Data() const
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            return m_data;
        }
        // Forgets events and data but keeps the last id, so LastId still answers for the session
        // before.
        void Clear()
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_events.clear();
            m_data.clear();
        }
        SessTranspLayer::SrcId LastId() const
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            return m_lastId;
        }

    private:
        void Add(const std::string& e)
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_events.push_back(e);
        }

        mutable std::mutex m_mutex;
        std::vector<std::string> m_events;
        std::vector<Utils::ByteArray> m_data;
        SessTranspLayer::SrcId m_lastId;
    };

    // The far end of a channel, driven by the test: keeps every chunk and every packet parsed from
    // them, and the transport events it heard.
    class RawPeer : public SessTranspLayer::IStlTransport2Owner
    {
    public:
        void OnConnected() override { m_events.push_back("OnConnected"); }
        void OnError(const std::wstring&) override { m_events.push_back("OnError"); }
        void OnDataReceived(const Utils::ByteArray& data) override
        {
            m_chunks.push_back(data);
            SessTranspLayer::ParseResult r = m_parser.ProcessData(data);
            for (;;)
            {
                // Added before the check for a packet, because the last result, the one without a
                // packet, can report dropped bytes too.
                m_dropped += r.m_dropped;
                if (!r.m_packet)
                    break;
                m_packets.push_back(*r.m_packet);
                // One chunk may hold several packets, so the parser is asked again until it has no
                // whole one left.
                r = m_parser.ParseNext();
            }
        }

        std::vector<Utils::ByteArray> m_chunks;
        std::vector<SessTranspLayer::StlPacket> m_packets;
        std::vector<std::string> m_events;
        std::size_t m_dropped = 0;

    private:
        // One parser for the peer's whole life, since a packet may be spread over several chunks.
        SessTranspLayer::StlPacketSerializer m_parser;
    };

    // The bytes as hex text: ByteArray comparisons with a readable failure.
    inline std::string Hex(const Utils::ByteArray& a)
    {
        return a.ToString();
    }

    inline Utils::ByteArray Bytes(const std::vector<unsigned char>& v)
    {
        return Utils::ByteArray(v.data(), v.size());
    }

    inline Utils::ByteArray Filled(std::size_t size, unsigned char value)
    {
        return Utils::ByteArray(size, value, 0);
    }

    // The fields go into the packet as given, so a test can forge a source of 0 or any number it
    // likes. The result is 32 bytes longer than the data.
    inline Utils::ByteArray Wire(unsigned long long src, unsigned int session, unsigned short num,
                                 SessTranspLayer::StlCmd::EnumType cmd, const Utils::ByteArray& data = Utils::ByteArray())
    {
        return SessTranspLayer::StlPacketSerializer::Serialize(SessTranspLayer::StlPacket(src, session, num, cmd, data));
    }

    inline Utils::ByteArray Concat(const std::vector<Utils::ByteArray>& parts)
    {
        std::size_t total = 0;
        for (const Utils::ByteArray& p : parts)
            total += p.Size();
        Utils::ByteArray out(total);
        for (const Utils::ByteArray& p : parts)
        {
            // An empty part adds nothing and is skipped, so Append only gets arrays that hold
            // bytes.
            if (p.Size() > 0)
                out.Append(p, false);
        }
        return out;
    }

    // The range is the caller's duty: from + size must not exceed a.Size().
    inline Utils::ByteArray Slice(const Utils::ByteArray& a, std::size_t from, std::size_t size)
    {
        return Utils::ByteArray(a.GetData() + from, size);
    }
}

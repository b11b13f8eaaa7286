#pragma once
// Shared pieces of the session transport tests: a log that keeps its records, an owner that
// records what it hears, a raw peer that parses what reaches its end of a memory channel, and
// packet builders.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include "BvLogV2/IFormatter.h"
#include "BvLogV2/IOutputDevice.h"
#include "BvLogV2/Log.h"
#include "BvLogV2/LogDirections.h"
#include "BvLogV2/LogRecord.h"
#include "BvLogV2/LogRoot.h"
#include "SessTranspLayer/IStl2Owner.h"
#include "SessTranspLayer/IStlTransport.h"
#include "SessTranspLayer/StlPacket.h"
#include "SessTranspLayer/StlPacketSerializer.h"
#include "Utils/ByteArray.h"

namespace StlTest
{
    // A log root whose records land in a list "<tag>|<text>" (node paths left out).
    class CaptureLog
    {
    public:
        CaptureLog()
            : m_root(std::make_unique<BvLogV2::LogRoot>([this](BvLogV2::LogRoot& r) {
                  r.ChangeDirections([this](BvLogV2::LogDirections& d) {
                      d.Add({"cap", boost::make_shared<Formatter>(), boost::make_shared<Device>(*this)});
                  });
              })),
              m_node(m_root->RootNode(), "Test")
        {
        }

        BvLogV2::Log& Node() { return m_node; }

        std::vector<std::string> Lines() const
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            return m_lines;
        }

        // How many lines are exactly "<tag>|<text>".
        std::size_t Count(const std::string& tag, const std::string& text) const
        {
            std::size_t n = 0;
            for (const std::string& line : Lines())
                n += line == tag + "|" + text ? 1 : 0;
            return n;
        }

        // How many lines contain the text.
        std::size_t CountContaining(const std::string& text) const
        {
            std::size_t n = 0;
            for (const std::string& line : Lines())
                n += line.find(text) != std::string::npos ? 1 : 0;
            return n;
        }

        void Clear()
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_lines.clear();
        }

    private:
        class Formatter : public BvLogV2::IFormatter
        {
        public:
            std::wstring Format(const BvLogV2::LogRecord& r) const override
            {
                return std::wstring(r.m_tag.begin(), r.m_tag.end()) + L"|" + r.m_text;
            }
            std::wstring Header() const override { return L""; }
            std::wstring Footer() const override { return L""; }
        };

        class Device : public BvLogV2::IOutputDevice
        {
        public:
            explicit Device(CaptureLog& owner) : m_owner(owner) {}
            void Write(const std::wstring& text) override
            {
                std::string narrow;
                for (wchar_t c : text)
                    narrow += static_cast<char>(c);
                std::lock_guard<std::mutex> lock(m_owner.m_mutex);
                m_owner.m_lines.push_back(narrow);
            }

        private:
            CaptureLog& m_owner;
        };

        mutable std::mutex m_mutex;
        std::vector<std::string> m_lines;
        std::unique_ptr<BvLogV2::LogRoot> m_root;
        BvLogV2::Log m_node;
    };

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
            std::lock_guard<std::mutex> lock(m_mutex);
            return m_events;
        }
        std::vector<Utils::ByteArray> Data() const
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            return m_data;
        }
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
                m_dropped += r.m_dropped;
                if (!r.m_packet)
                    break;
                m_packets.push_back(*r.m_packet);
                r = m_parser.ParseNext();
            }
        }

        std::vector<Utils::ByteArray> m_chunks;
        std::vector<SessTranspLayer::StlPacket> m_packets;
        std::vector<std::string> m_events;
        std::size_t m_dropped = 0;

    private:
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
            if (p.Size() > 0)
                out.Append(p, false);
        }
        return out;
    }

    inline Utils::ByteArray Slice(const Utils::ByteArray& a, std::size_t from, std::size_t size)
    {
        return Utils::ByteArray(a.GetData() + from, size);
    }
}

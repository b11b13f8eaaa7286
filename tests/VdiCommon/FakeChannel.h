#pragma once
// The channel of the remote side's host program, as the agent-side transport sees it: a create
// function and the handles it opens, played from a script the test writes. Opening, reading and
// writing are counted, and each open or read may move the test's tick as if it took time.
// The driver's thread calls it, the test's thread scripts and reads it; everything is locked.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "BvLogV2/Log.h"
#include "VdiCommon/VdiServer.h"
#include "iCore/CurrentMsgThread.h"
#include "iCore/MsgThread.h"
#include "iCore/iCoreTestHelpers.h"

namespace VdiServerFake
{
    using ReadResult = VdiCommon::IChannelHandle::ReadResult;

    class FakeChannel
    {
    public:
        explicit FakeChannel(iCoreTest::FakeTick& tick) : m_tick(tick) {}

        // ---- script (test's thread) ----

        // The next open succeeds with this packet size; opens beyond the script fail.
        void QueueOpen(std::size_t buffLen)
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_opens.push_back(buffLen);
        }
        // The next read's result; reads beyond the script find nothing (code 2)...
        void QueueRead(std::int32_t code, const Utils::ByteArray& data = Utils::ByteArray())
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_reads.push_back(ReadResult{code, data});
        }
        // ...or, once set, always a new packet of this many bytes.
        void ReadForever(std::size_t size)
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_readForever = size;
        }
        // The next write's result; writes beyond the script are Ok.
        void QueueWriteResult(VdiCommon::SendDataRes res)
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_writeResults.push_back(res);
        }
        // Milliseconds each open and each read takes on the test's tick.
        void SetCallCost(std::uint32_t ms)
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_cost = ms;
        }

        // ---- what happened (any thread) ----

        int Opens() const { return Get(m_openCalls); }
        int Reads() const { return Get(m_readCalls); }
        int Closes() const { return Get(m_closes); }
        std::vector<Utils::ByteArray> Written() const { return Get(m_written); }
        // The thread of the first open call, and its name; the log the opens were given.
        iCore::MsgThread* DriverThread() const { return Get(m_driverThread); }
        std::string DriverThreadName() const { return Get(m_driverThreadName); }
        std::string OpenLog() const { return Get(m_openLog); }

        // ---- the host program's side (driver's thread) ----

        VdiCommon::CreateChannelFn CreateFn()
        {
            return [this](BvLogV2::Log& log) { return Open(log); };
        }

    private:
        class Handle : public VdiCommon::IChannelHandle
        {
        public:
            Handle(FakeChannel& channel, std::size_t buffLen) : m_channel(channel), m_buffLen(buffLen) {}
            ~Handle() override
            {
                std::lock_guard<std::mutex> lock(m_channel.m_mutex);
                ++m_channel.m_closes;
            }

            std::size_t GetBuffLen() override { return m_buffLen; }
            ReadResult Read() override { return m_channel.NextRead(); }
            VdiCommon::SendDataRes Write(const Utils::ByteArray& data) override { return m_channel.NextWrite(data); }

        private:
            FakeChannel& m_channel;
            const std::size_t m_buffLen;
        };

        template<class T>
        T Get(const T& field) const
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            return field;
        }

        std::unique_ptr<VdiCommon::IChannelHandle> Open(BvLogV2::Log& log)
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_openCalls;
            if (m_driverThread == nullptr)
            {
                m_driverThread = &iCore::CurrentMsgThread();
                m_driverThreadName = m_driverThread->GetName();
            }
            m_openLog = log.FullName();
            m_tick.Advance(m_cost);
            if (m_opens.empty())
                return nullptr;
            const std::size_t buffLen = m_opens.front();
            m_opens.pop_front();
            return std::make_unique<Handle>(*this, buffLen);
        }

        ReadResult NextRead()
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_readCalls;
            m_tick.Advance(m_cost);
            if (!m_reads.empty())
            {
                const ReadResult r = m_reads.front();
                m_reads.pop_front();
                return r;
            }
            if (m_readForever > 0)
                return ReadResult{ReadResult::c_data, Utils::ByteArray(m_readForever, 0x5A, 0)};
            return ReadResult{2, Utils::ByteArray()};
        }

        VdiCommon::SendDataRes NextWrite(const Utils::ByteArray& data)
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_written.push_back(data);
            if (m_writeResults.empty())
                return VdiCommon::SendDataRes::Ok;
            const VdiCommon::SendDataRes res = m_writeResults.front();
            m_writeResults.pop_front();
            return res;
        }

        iCoreTest::FakeTick& m_tick;
        mutable std::mutex m_mutex;  // guards the fields below
        std::deque<std::size_t> m_opens;
        std::deque<ReadResult> m_reads;
        std::size_t m_readForever = 0;
        std::deque<VdiCommon::SendDataRes> m_writeResults;
        std::uint32_t m_cost = 0;
        int m_openCalls = 0;
        int m_readCalls = 0;
        int m_closes = 0;
        std::vector<Utils::ByteArray> m_written;
        iCore::MsgThread* m_driverThread = nullptr;
        std::string m_driverThreadName;
        std::string m_openLog;
    };
}

// Streams a hostile peer could send, through the catalogue's lists: the process stays alive, every
// refusal is logged, and what the receiver keeps stays bounded.

#include <random>

#include <gtest/gtest.h>

#include "ESS/EssAssertElse.h"
#include "MbProtocol/MbProto.h"
#include "MbProtocol/PackReceiver.h"
#include "MbTestHelpers.h"
#include "Platform/PlatformStackTrace.h"
#include "RuvirIzedizControl/DataTypes/CommandLists.h"
#include "RuvirIzedizControl/DataTypes/RequestMessages.h"
#include "TestSupport/CaptureLog.h"

using namespace MbProtocol;

namespace
{
    using Proto = MbProto<1, RuvirIzedizControl::RequestList, RuvirIzedizControl::RespList>;

    constexpr std::size_t c_streamSize = 16 * 1024 * 1024;
    constexpr std::size_t c_chunkSize = 4096;
    constexpr std::size_t c_hostileSize = 2 * 1024 * 1024;  // of well-framed packets

    // Stack traces as the application framework takes them: none on a thread that switched them
    // off (the endpoint does while it reads the stream), so refusals stay cheap.
    class FrameworkStackTraces : public ESS::IExceptionStackTrace
    {
    public:
        FrameworkStackTraces() : m_saved(ESS::g_pExceptionStackTraceHook) { ESS::g_pExceptionStackTraceHook = this; }
        ~FrameworkStackTraces() override { ESS::g_pExceptionStackTraceHook = m_saved; }

        std::string GetStackTrace(const ESS::BaseException&) override
        {
            return ESS::ThreadStackTraceDisabled() ? std::string() : Platform::GetStackTrace();
        }

    private:
        ESS::IExceptionStackTrace* m_saved;
    };

    Utils::ByteArray RandomBytes(std::mt19937& random, std::size_t n)
    {
        Utils::ByteArray res(n);
        res.Resize(n);
        Platform::byte* p = res.GetDataForWrite();
        for (std::size_t i = 0; i < n; ++i)
            p[i] = static_cast<Platform::byte>(random());
        return res;
    }
}

TEST(HostileStreamTest, RandomBytesEndTheStreamAtTheFirstHeader)
{
    TestSupport::CaptureLog log;
    std::size_t dispatched = 0;
    Proto proto(true, log.Node(), [](const Utils::ByteArray&) {}, [&](const Packet&) { return ++dispatched, true; });
    std::mt19937 random(7);
    std::size_t ended = 0;
    for (std::size_t sent = 0; sent < c_streamSize; sent += c_chunkSize)
        ended += proto.PutData(RandomBytes(random, c_chunkSize)) == Proto::PutResult::StreamEnded;
    EXPECT_EQ(c_streamSize / c_chunkSize, ended);
    EXPECT_EQ(0u, dispatched);
    EXPECT_EQ(1u, log.CountContaining("Error|CRC code mismatch: actual("));
}

TEST(HostileStreamTest, WellFramedHostilePacketsAreRefusedOneByOneInBoundedMemory)
{
    // Valid check sums over random fields and random payloads: kinds, versions and commands out
    // of range, payloads that do not decode, announced sizes far beyond what follows; every tenth
    // packet a valid message.
    const FrameworkStackTraces traces;
    TestSupport::CaptureLog log;
    std::size_t dispatched = 0;
    Proto proto(true, log.Node(), [](const Utils::ByteArray&) {}, [&](const Packet&) { return ++dispatched, true; });
    RuvirIzedizControl::SetSpkDigitalLevel valid;
    valid.m_level = -5;
    std::mt19937 random(11);
    std::vector<Utils::ByteArray> stream;
    std::size_t total = 0;
    std::size_t validCount = 0;
    for (std::size_t i = 0; total < c_hostileSize; ++i)
    {
        if (i % 10 == 0)
        {
            stream.push_back(MbTest::Frame(MbTest::Header(true, 7), valid));
            total += stream.back().Size();
            ++validCount;
            continue;
        }
        PackHeader h;
        h.isRequest = static_cast<std::int8_t>(random() % 4 == 0 ? random() : 1);
        h.cmd = static_cast<std::int32_t>(random() % 4 == 0 ? random() : random() % 15);
        h.ver = random() % 8 == 0 ? static_cast<std::int32_t>(random()) : 1;
        const std::size_t payloadSize = random() % 64 == 0 ? random() % 100000 : random() % 64;
        stream.push_back(MbTest::Frame(h, RandomBytes(random, payloadSize)));
        total += stream.back().Size();
    }
    // Last, a header announcing more than the cap, then as much random data again.
    PackHeader last;
    last.isRequest = 1;
    last.ver = 1;
    const HeaderBytes oversized = MakeHeader(last, 0xFFFFFFF0u);
    stream.push_back(Utils::ByteArray(oversized.data(), oversized.size()));
    stream.push_back(RandomBytes(random, c_hostileSize));
    const Utils::ByteArray all = MbTest::Join(stream);

    // The same stream through a bare receiver, to watch what it keeps.
    RuvirIzedizControl::RequestList requests;
    PackReceiver receiver(1, requests);
    std::size_t maxQueued = 0;
    for (std::size_t offset = 0; offset < all.Size(); offset += c_chunkSize)
    {
        const Utils::ByteArray chunk = MbTest::Slice(all, offset, std::min(all.Size(), offset + c_chunkSize));
        ASSERT_EQ(Proto::PutResult::Ok, proto.PutData(chunk));
        receiver.Put(chunk);
        maxQueued = std::max(maxQueued, receiver.BufferSize());
        const ESS::ExceptionStackTraceScopedDisabler noStackTrace;
        while (true)
        {
            try
            {
                if (!receiver.PeekPacket())
                    break;
            }
            catch (const BadIncomingPacket&)
            {
            }
        }
    }
    EXPECT_EQ(validCount, dispatched);
    EXPECT_EQ(stream.size() - 1 - validCount, log.CountContaining("Error|Bad incoming packet PACKET"));
    EXPECT_LE(maxQueued, 100000u + HeaderSize() + c_chunkSize);
    EXPECT_EQ(0u, receiver.BufferSize());  // the tail is skipped, never stored
}

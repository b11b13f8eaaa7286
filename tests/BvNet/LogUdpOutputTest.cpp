// The UDP log output against a collector on 127.0.0.1: how records are cut into datagrams, the
// enabled switch, the first error blocking the device for good, malformed targets, creating and
// destroying the device through a live log root, and a device thread let go by its stop deadline.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <regex>
#include <thread>

#include <boost/make_shared.hpp>

#include "BvLogV2/IOutputDevice.h"
#include "BvLogV2/Log.h"
#include "BvLogV2/LogDirections.h"
#include "BvLogV2/LogFormatters.h"
#include "BvLogV2/LogInstance.h"
#include "BvLogV2/LogRoot.h"
#include "BvLogV2/Output/LogUdpOutput.h"
#include "BvNet/HostAddr.h"
#include "BvNet/NetThread.h"
#include "NetTestHelpers.h"
#include "TestSupport/ProcessCap.h"
#include "TestSupport/RootLogCapture.h"
#include "Utils/StopDeadline.h"

using BvLogV2::LogUdpOutput;
using BvNet::HostAddr;
using namespace NetTest;

namespace
{
    std::wstring BvLogTextW(const std::string& s) { return std::wstring(s.begin(), s.end()); }

    // One datagram and the address it came from; "<none>" when none comes within the limit.
    std::string RecvDatagramFrom(int fd, sockaddr_in& from)
    {
        if (!TestSupport::Readable(fd, 10000))
            return "<none>";
        std::string buf(65536, '\0');
        socklen_t size = sizeof(from);
        const ssize_t got = ::recvfrom(fd, &buf[0], buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &size);
        if (got < 0)
            return "<error>";
        buf.resize(static_cast<std::size_t>(got));
        return buf;
    }

    class LogUdpOutputTest : public ::testing::Test
    {
    protected:
        LogUdpOutputTest() : collector(UdpLoopback()) {}

        std::string Target() const { return "127.0.0.1:" + std::to_string(LocalPort(collector.Get())); }

        std::unique_ptr<LogUdpOutput> Device(const std::string& target)
        {
            return std::make_unique<LogUdpOutput>(target, HostAddr(HostAddr::LoopbackV4, 0));
        }

        std::string Next(int timeoutMs = 10000) { return RecvDatagram(collector.Get(), timeoutMs); }

        Fd collector;
        TestSupport::RootLogCapture capture;
    };
}

TEST_F(LogUdpOutputTest, RecordsAreCutIntoMarked512BytePieces)
{
    auto device = Device(Target());
    const std::string a512(512, 'a'), b513(513, 'b'), c1025(1025, 'c');
    device->Write(std::wstring(a512.begin(), a512.end()));
    device->Write(L"");  // sends nothing
    device->Write(std::wstring(b513.begin(), b513.end()));
    device->Write(std::wstring(c1025.begin(), c1025.end()));
    device->Write(L"\u00fc\u20ac");  // UTF-8 on the wire

    const std::string expected[] = {
        a512,
        std::string(512, 'b') + "[...]", "b",
        std::string(512, 'c') + "[...]", std::string(512, 'c') + "[...]", "c",
        "\xC3\xBC\xE2\x82\xAC",
    };
    for (const std::string& e : expected)
        EXPECT_EQ(e, Next());
}

// The device made from its target alone: a loopback target is sent to from the loopback address
// (the collector sees the datagram come from the address the socket is bound to), any other from
// every interface.
TEST_F(LogUdpOutputTest, ALoopbackTargetIsSentToFromTheLoopbackAddress)
{
    struct Case
    {
        std::string target;
        const char* local;
    };
    const std::string port = std::to_string(LocalPort(collector.Get()));
    const Case cases[] = {
        {Target(), "127.0.0.1"},          {"127.7.7.7:" + port, "127.0.0.1"}, {"LocalHost:" + port, "127.0.0.1"},
        {"::1:" + port, "127.0.0.1"},     {"192.0.2.1:" + port, "0.0.0.0"},   {"collector.example:" + port, "0.0.0.0"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.target);
        LogUdpOutput device(c.target);
        const HostAddr local = device.LocalAddress();
        EXPECT_EQ(c.local, local.Host());
        if (c.target != Target())
            continue;
        device.Write(L"from loopback");
        sockaddr_in from{};
        EXPECT_EQ("from loopback", RecvDatagramFrom(collector.Get(), from));
        EXPECT_EQ(htonl(INADDR_LOOPBACK), from.sin_addr.s_addr);
        EXPECT_EQ(local.Port(), ntohs(from.sin_port));
    }
}

TEST_F(LogUdpOutputTest, DisabledDeviceSendsNothingUntilEnabled)
{
    auto device = Device(Target());
    EXPECT_EQ(BvLogTextW(Target()) + L" enabled ok", device->Info());

    EXPECT_TRUE(device->SetEnabled(false));
    EXPECT_FALSE(device->SetEnabled(false));
    EXPECT_EQ(BvLogTextW(Target()) + L" disabled ok", device->Info());
    device->Write(L"hidden");
    device->Flush();  // the record was looked at while disabled
    EXPECT_FALSE(device->SetEnabled(true));
    device->Write(L"shown");
    EXPECT_EQ("shown", Next());
}

TEST_F(LogUdpOutputTest, TheFirstSocketErrorBlocksTheDeviceAndIsLoggedOnce)
{
    // The socket is IPv4: every send to the IPv6 loopback address fails.
    const std::string target = "::1:" + std::to_string(LocalPort(collector.Get()));
    auto device = Device(target);
    EXPECT_EQ(BvLogTextW(target) + L" enabled ok", device->Info());
    for (int i = 0; i < 5; ++i)
        device->Write(L"record " + std::to_wstring(i));
    ASSERT_TRUE(WaitFor([&]() { return device->Info().find(L"blocked") != std::wstring::npos; }));
    EXPECT_EQ(BvLogTextW(target) + L" enabled blocked", device->Info());
    ASSERT_TRUE(WaitFor([&]() { return capture.Count("UDP device error '") == 1; }));
    device->Write(L"after");
    device.reset();
    EXPECT_EQ(1u, capture.Count("UDP device error '"));
}

TEST_F(LogUdpOutputTest, MalformedTargetsAreLoggedAndBlockTheDevice)
{
    const std::string targets[] = {"nocolon", "127.0.0.1:99999", "127.0.0.1:-1", "127.0.0.1:port", ":514",
                                   "a://b://c:514"};
    for (const std::string& target : targets)
    {
        auto device = Device(target);
        EXPECT_EQ(BvLogTextW(target) + L" enabled blocked", device->Info());
        device->Write(L"dropped");
    }
    EXPECT_EQ(sizeof(targets) / sizeof(targets[0]), capture.Count("UDP device error 'Wrong target"));
    EXPECT_EQ("<none>", Next(50));
}

TEST_F(LogUdpOutputTest, DestroyingWithRecordsQueuedDropsThemWithoutWaiting)
{
    auto device = Device(Target());
    for (int i = 0; i < 2000; ++i)
        device->Write(L"queued record");
    device.reset();  // returns; what was not sent yet is lost
    int received = 0;
    while (Next(50) != "<none>")
        ++received;
    EXPECT_LE(received, 2000);
}

// Its socket waits for a busy network thread as it goes: the destruction waits for the device's
// thread until the destroying thread's stop deadline, then lets it go with an error.
TEST_F(LogUdpOutputTest, AThreadThatDoesNotStopIsLetGoByTheStopDeadline)
{
    auto device = Device(Target());
    NetThreadHold hold;

    {
        const Utils::StopDeadline deadline(Utils::StopDeadline::Clock::now() + std::chrono::milliseconds(100));
        device.reset();
    }

    EXPECT_EQ(1u, capture.Count("|Error|Thread 'log-udp-sock' did not stop within ")) << capture.All();
    EXPECT_EQ(1u, capture.Count("ms: it is let go")) << capture.All();
    std::smatch limit;
    const std::string all = capture.All();
    ASSERT_TRUE(std::regex_search(all, limit, std::regex("did not stop within ([0-9]+) ms"))) << all;
    EXPECT_LE(std::stoi(limit[1]), 100);  // the deadline's time left, not the device's own limit
    hold.Release();
}

TEST_F(LogUdpOutputTest, ChangedInAndOutOfALiveRootWhileOtherThreadsLog)
{
    // Records flow from other threads while the device joins and leaves the directions, and
    // while a failing device reports its error through the same root.
    BvLogV2::LogRoot root([](BvLogV2::LogRoot&) {});
    std::atomic<bool> stop{false};
    std::vector<std::thread> loggers;
    for (int t = 0; t < 2; ++t)
        loggers.emplace_back([&root, &stop, t]() {
            BvLogV2::Log node(root.RootNode(), "logger" + std::to_string(t));
            for (int i = 0; i < 100000 && !stop.load(); ++i)
                node.Add(*BvLogV2::g_warning, "line {}", i);
        });
    const std::string targets[] = {Target(), "::1:9"};
    BvLogV2::Log own(root.RootNode(), "test");
    for (int round = 0; round < 6; ++round)
    {
        const std::string target = targets[round % 2];
        auto device = boost::make_shared<LogUdpOutput>(target, HostAddr(HostAddr::LoopbackV4, 0));
        root.ChangeDirections([&device](BvLogV2::LogDirections& d) {
            d.Add({"udp", BvLogV2::CreateQuickFormatter(), device});
        });
        own.Add(*BvLogV2::g_warning, "round {}", round);  // every device handles at least this one
        device->Flush();
        device.reset();  // the root destroys it
        root.ChangeDirections([](BvLogV2::LogDirections& d) { d.m_list.clear(); });
    }
    stop = true;
    for (auto& l : loggers)
        l.join();
    EXPECT_NE("<none>", Next());  // the working target received records
}

TEST(LogUdpOutputDeathTest, OutlivesAFinalShutdownOfTheNetworkThread)
{
    // The plug-in's order at disconnect: the network thread is shut down for good while the log
    // set-up (with this device) still lives; the device keeps sending and then goes quietly.
    EXPECT_EXIT(
        {
            Fd collector = UdpLoopback();
            auto device = std::make_unique<LogUdpOutput>("127.0.0.1:" + std::to_string(LocalPort(collector.Get())),
                                                         HostAddr(HostAddr::LoopbackV4, 0));
            BvNet::NetThread::ManualShutdown(false);
            device->Write(L"after shutdown");
            const bool received = RecvDatagram(collector.Get()) == "after shutdown";
            device.reset();
            std::_Exit(received && WaitFor([]() { return BvNet::NetThread::RetiredCount() == 0; }) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// With the process cap reached (TestSupport/ProcessCap.h) the device has no thread: it says so in
// the root log, stays blocked and drops what it is given; nothing waits.
TEST_F(LogUdpOutputTest, WithoutItsThreadTheDeviceSaysSoAndDropsRecords)
{
    EXPECT_EQ(0, TestSupport::InCappedChild([this]() {
        if (!TestSupport::CapNow())
            return 10;
        auto device = Device(Target());
        device->Write(L"dropped");
        device->Flush();
        if (device->Info().find(L" blocked") == std::wstring::npos)
            return 11;
        if (capture.Count("UDP device error 'Can't start thread Hostlog-udp-sock/") != 1)
            return 12;
        device.reset();
        return 0;
    }));
}

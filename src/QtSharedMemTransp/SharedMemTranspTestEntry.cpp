/*
 * Runs one side of a two-process test of the shared-memory transport; the server must start first,
 * since a client that finds no segment fails at once. Entry checks the arguments, runs a Test
 * object on its own message thread and returns the result once that thread has ended. Transport
 * events drive the test: a connection or an emptied send queue schedules the next burst, and
 * received bytes go through the protocol endpoint, which hands back packets whose numbers must run
 * without a gap. A key press, a disconnect or a failure ends the loop.
 */
#include "QtSharedMemTransp/SharedMemTranspTestEntry.h"

#include <algorithm>
#include <iostream>
#include <memory>

#include <fmt/format.h>

#include "BvLogV2/LogInstance.h"
#include "MbProtocol/MbProto.h"
#include "MbProtocol/Packet.h"
#include "Platform/PlatformProcess.h"
#include "QtSharedMemTransp/SharedMemTestPacket.h"
#include "QtSharedMemTransp/SharedMemTransp.h"
#include "Utils/AppEntry.h"
#include "Utils/ArgStringList.h"
#include "Utils/EntryArgs.h"
#include "Utils/QtNumberText.h"
#include "Utils/Random.h"
#include "Utils/StringUtils.h"
#include "iCore/MsgObject.h"
#include "iCore/MsgThread.h"
#include "iCore/ThreadRunnerFunc.h"

namespace QtSharedMemTransp
{
    namespace SelfTest
    {
        namespace
        {
            // Results are combined with std::max, so failure must stay the larger value.
            constexpr int c_passed = 0;
            constexpr int c_failed = 1;

            // A ring holds one byte less than its size, here 4095, while a payload may reach 6144
            // bytes: the largest packets cross in several polls and the receiver has to join the
            // parts.
            constexpr int c_ringSize = 4096;
            constexpr double c_sendQueueFactor = 32;  // at most 128 KB waiting to be sent
            constexpr int c_pollMs = 50;
            // Each side renews its tick at every poll while connected, so 1000 ms at 50 ms a poll
            // bridges about 20 missed polls before the peer is given up.
            constexpr int c_discTimeoutMs = 1000;
            constexpr int c_statsMs = 15000;
            constexpr int c_keyCheckMs = 1000;

            const char* const c_usage = "usage: boolIsServer memName";

            void Print(const std::string& text)
            {
                std::cout << text << std::endl;
            }

            // The two sides differ in their seeds only: each side's draws are fixed by its seed and
            // the order of its events.
            std::uint32_t SeedOf(bool isServer) { return isServer ? 1 : 10; }

            // One side of the test, owned by its message thread ("Test"); its result lands in the
            // entry's variable, read after that thread has ended.
            class Test : public iCore::MsgObject
            {
            public:
                // m_proto is built while m_transp is still null, and its output handler goes
                // through m_transp, so nothing may be sent before the body has created the
                // transport.
                Test(bool isServer, const std::wstring& memName, int& result)
                    : iCore::MsgObject(OwnedByThread), m_log(BvLogV2::RootNode(), "Test"), m_isServer(isServer),
                      m_proto(isServer, m_log, [this](const Utils::ByteArray& data) { SendData(data); },
                              [this](const MbProtocol::Packet& packet) { return OnPacket(packet); }),
                      m_random(SeedOf(isServer)), m_result(result)
                {
                    // A failure to create or attach still returns an object and arrives later as a
                    // posted event, so OnStateChanged finds m_transp set.
                    m_transp = m_isServer ? CreateServer(Profile<ServerProfile>(memName))
                                          : CreateClient(Profile<ClientProfile>(memName));
                    RunDelayed([this]() { PrintStats(); }, c_statsMs, true);
                    RunDelayed([this]() { CheckKey(); }, c_keyCheckMs, true);
                }

            private:
                using Proto = MbProtocol::MbProto<c_protoVersion, RequestList, RespList>;

                template<class TProfile>
                TProfile Profile(const std::wstring& memName)
                {
                    TProfile p;
                    p.name = memName;
                    p.callback = [this](const Event& e) { OnEvent(e); };
                    p.pollIntervalMs = c_pollMs;
                    p.discTimeoutMs = c_discTimeoutMs;
                    p.sendQueueFactor = c_sendQueueFactor;
                    // Only ServerProfile has the ring size fields, so this branch must be
                    // discarded at compile time for a client, which takes both sizes from the
                    // segment's header.
                    if constexpr (std::is_same_v<TProfile, ServerProfile>)
                    {
                        p.srvToCliSize = c_ringSize;
                        p.cliToSrvSize = c_ringSize;
                    }
                    return p;
                }

                void SendData(const Utils::ByteArray& data) { m_transp->Send(data); }

                // boost::get on a pointer yields null for any other alternative, so at most one
                // branch acts on an event and None is ignored.
                void OnEvent(const Event& e)
                {
                    if (boost::get<Event::StateChanged>(&e))
                        return OnStateChanged();
                    if (const Event::Data* data = boost::get<Event::Data>(&e))
                        return OnData(data->data);
                    if (boost::get<Event::SendBuffEmpty>(&e))
                        return ScheduleSend();
                }

                void OnStateChanged()
                {
                    // The event carries no state, so this reads the status as it stands now: after
                    // two quick changes both messages report the later one.
                    const Status status = m_transp->GetStatus();
                    std::string line = std::string("state: ") + StateName(status.state);
                    if (!status.text.empty())
                        line += "; " + Utils::UnicodeToLocaleString(status.text);
                    Print(line);
                    if (status.state == Status::Connected)
                        return ScheduleSend();
                    // Disconnected counts as a pass: when the peer stops on a key press, its
                    // transport withdraws the attached word and this side ends here too.
                    End(status.state == Status::Error ? c_failed : c_passed);
                }

                // Refused packets are logged and dropped by the endpoint: each fails the test, which
                // goes on (the next packet's number shows the gap). An exception, which the endpoint
                // is not meant to let out, ends the test as a failure all the same.
                void OnData(const Utils::ByteArray& data)
                {
                    try
                    {
                        // A chunk is whatever one poll found in the ring, so its ends need not
                        // match packet borders; the endpoint needs the chunks in order with none
                        // left out.
                        const Proto::PutResult res = m_proto.PutData(data);
                        if (res == Proto::PutResult::EndpointGone)
                            return;
                        CountRefused();
                        if (res != Proto::PutResult::StreamEnded)
                            return;
                        Print("Recv bad stream, the test ends");
                    }
                    catch (const ESS::BaseException& e)
                    {
                        Print("Recv error: " + Utils::UnicodeToLocaleString(e.getTextMessage()));
                    }
                    catch (const std::exception& e)
                    {
                        Print(std::string("Recv error: ") + e.what());
                    }
                    // Reached by an ended stream and by both exception handlers; the other
                    // outcomes have returned above.
                    End(c_failed);
                }

                // Reports the packets refused since the last look, in stream order: it runs before each
                // dispatched packet and after each chunk.
                void CountRefused()
                {
                    if (m_proto.RefusedCount() == m_refusedSeen)
                        return;
                    // Remembering the total makes several refusals since the last look give one
                    // message, and the same refusals are not reported again after the chunk.
                    m_refusedSeen = m_proto.RefusedCount();
                    Print("Recv bad packet, the test fails");
                    m_result = std::max(m_result, c_failed);
                }

                bool OnPacket(const MbProtocol::Packet& packet)
                {
                    // Refusals ahead of this packet are reported first, so the output shows the
                    // cause before the number mismatch it leads to.
                    CountRefused();
                    const boost::shared_ptr<TestPacket> p = packet.As<TestPacket>();
                    if (!p)
                        return true;
                    if (p->m_packetNum != m_recvNum)
                    {
                        Print(fmt::format("Recv wrong num {}, excpected {}", p->m_packetNum, m_recvNum));
                        End(c_failed);
                    }
                    ++m_recvNum;
                    m_recvStat.Add(static_cast<int>(p->m_payload.Size()));
                    return true;
                }

                // One chain of sending: after 30 to 120 ms, a burst of 1 to 6 packets, each its own
                // message.
                void ScheduleSend()
                {
                    const int delayMs = 30 + static_cast<int>(m_random.Next(91));
                    RunDelayed([this]() {
                        const unsigned int count = 1 + m_random.Next(6);
                        // Posting each packet lets other messages, such as transport events, run
                        // in between, which is why SendSeries checks the state every time.
                        for (unsigned int i = 0; i < count; ++i)
                            PutFunctor([this]() { SendSeries(); });
                    }, delayMs, false);
                }

                // A burst message may run after the transport has left Connected, before its state
                // event: sending then would turn a disconnect into an error.
                void SendSeries()
                {
                    if (m_transp->GetStatus().state != Status::Connected)
                        return;
                    // The largest draw is 5325, which gives 819 + 5325 = 6144 bytes. Size is drawn
                    // before fill; swapping the two would change the sequence a seed produces.
                    const unsigned int size = 819 + m_random.Next(5326);
                    const auto fill = static_cast<Platform::byte>(m_random.Next(256));
                    TestPacket packet;
                    packet.Clear();
                    // The number is taken only after the state check, so a skipped send uses none
                    // up and leaves no gap for the peer.
                    packet.m_packetNum = m_sendNum++;
                    packet.m_payload = Utils::ByteArray(size, fill, 0);
                    m_proto.Send(c_packetContext, c_packetContext, packet);
                    // Counts payload bytes without framing, at the time of sending, so this total
                    // can run ahead of what the peer has received.
                    m_sendStat.Add(static_cast<int>(size));
                }

                void PrintStats() { Print("recv " + StatText(m_recvStat) + "; send " + StatText(m_sendStat)); }

                void CheckKey()
                {
                    if (Platform::KeyWasPressed() > 0)
                        End(c_passed);
                }

                // The loop ends after the running message; the worst result counts.
                void End(int result)
                {
                    // A later pass cannot hide a failure: after a refused packet has set 1, a key
                    // press gives max(1, 0) = 1.
                    m_result = std::max(m_result, result);
                    getMsgThread().Break();
                }

                BvLogV2::Log m_log;
                bool m_isServer;
                // Declared before m_proto and so destroyed after it: the transport that the
                // endpoint's output handler uses outlives the endpoint.
                std::unique_ptr<ITransp> m_transp;
                Proto m_proto;
                Utils::Random m_random;
                std::int32_t m_recvNum = 0;
                std::int32_t m_sendNum = 0;
                std::uint64_t m_refusedSeen = 0;
                SizeStat m_recvStat;
                SizeStat m_sendStat;
                int& m_result;
            };

            const Utils::AppEntryItem g_entry("SharedMemTranspTest", &Entry, true);
        }

        int Entry(const Utils::ArgStringList& args)
        {
            const Utils::EntryArgs in("SharedMemTranspTest", args, std::cout);
            const boost::optional<bool> server =
                in.CountIn(2, {"isServer", "memName"}) ? in.Read<bool>(0, "isServer") : boost::none;
            // The order of the tests matters: args[1] is read only when server holds a value,
            // which requires CountIn to have accepted the two arguments.
            if (!server || (args[1].empty() && !in.Refuse(1, "memName", "is empty: a segment needs a name")))
            {
                Print(c_usage);
                return Utils::EntryArgs::c_badArguments;
            }
            const bool isServer = *server;
            const std::string memName = args[1];

            // Declared outside the runner's block because Test keeps a reference to it and writes
            // through it until its loop has ended.
            int result = c_passed;
            iCore::ThreadRunnerFuncProfile profile;
            // The runner is destroyed right after the test is made, so stopping it must not break
            // the loop; that is left to End.
            profile.noBreakOnStop = 1;
            profile.name = "Test";
            profile.priority = Platform::Thread::LowPriority;
            profile.startTimeoutMs = 0;
            profile.stopTimeoutMs = 0;
            profile.waitFromAnyThread = false;
            {
                // Returns once the test exists; its destruction waits for the end of the test's loop.
                const iCore::ThreadRunnerFunc runner(profile, [&](iCore::MsgThread&) {
                    // The pointer is not kept because the object belongs to the thread, as its
                    // OwnedByThread base argument says.
                    new Test(isServer, Utils::LocaleStringToUnicode(memName), result);
                });
            }
            return result;
        }

        std::string StatText(const SizeStat& stat)
        {
            // Until a first packet is counted, that direction is shown as empty instead of with
            // zero totals.
            if (stat.Empty())
                return "(empty)";
            const QString size = Utils::PrefixFormat(stat.Sum(), 1024, 1, "%1%2");
            return fmt::format("packets {}, size {}", stat.Count(), size.toStdString());
        }
    }
}

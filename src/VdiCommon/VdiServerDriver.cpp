/*
 * Polls a virtual channel from a repeating timer on one message thread: without a handle a tick
 * tries to open one, with a handle it reads at most once. The constructor posts Init, which sets
 * the first working state and starts the timer. Data and connection changes go out through
 * m_owner, whose backlog in turn decides whether a tick reads at all. Sends arrive as functors on
 * the same thread, so they never overlap a read or a close.
 */
#include "VdiCommon/VdiServerDriver.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include <fmt/format.h>

#include "BvLogV2/BvLogTagV2.h"
#include "ESS/ErrorsSubsystem.h"
#include "Platform/PlatformTime.h"
#include "Utils/FuncRAII.h"

namespace VdiCommon::VdiServerDetail
{
    namespace
    {
        // Milliseconds on the steady clock since 'start', as a statistics sample.
        int ElapsedMs(std::int64_t start)
        {
            const std::int64_t elapsed = Platform::GetSteadyTickMs() - start;
            // A difference of -5 becomes 0 and one above INT_MAX becomes INT_MAX, so the cast
            // keeps the value.
            return static_cast<int>(std::clamp<std::int64_t>(elapsed, 0, INT_MAX));
        }
    }

    std::string GetStats(const Stats& stats)
    {
        if (static_cast<std::int32_t>(stats.Count()) <= 0)
            return "N/A";
        return fmt::format("Avg {} ms; min {} ms; max {} ms; last {} ms; sum {} ms, cnt {}", stats.Average(),
                           stats.Min(), stats.Max(), stats.Last(), stats.Sum(), stats.Count());
    }

    Driver::Driver(iCore::MsgThread& thread, IDriverToOwner& owner, const BvLogV2::Log& parentLog,
                   const CreateChannelFn& createChannel)
        : iCore::MsgObject(thread, OwnedByThread), m_owner(owner), m_log(parentLog, "Driver"),
          m_createChannelCallback(createChannel), m_timer(thread)
    {
        ESS_ASSERT(m_createChannelCallback);
        // Posted rather than called, so polling starts from the thread's message queue once
        // construction is over.
        PutFunctor([this]() { Init(); });
    }

    Driver::~Driver()
    {
        m_log.Add(*BvLogV2::g_info, "Try connect stats: {}", GetStats(m_tryConnectStats));
        m_log.Add(*BvLogV2::g_info, "Read channel stats: {}", GetStats(m_readStats));
    }

    void Driver::Init()
    {
        SetState(State::NoHandle);
        // Started after SetState because OnTimer asserts that the state has left Unknown.
        m_timer.Start([this]() { OnTimer(); }, c_pollIntervalMs, true);
    }

    void Driver::SetState(State state)
    {
        m_log.Add(*BvLogV2::g_info, "State changed: {} -> {}", m_state.ToString(), state.ToString());
        m_state = state;
    }

    void Driver::OnTimer()
    {
        ESS_ASSERT(m_state != State::Unknown);
        if (m_state == State::NoHandle)
            return TryConnect();
        if (m_state == State::Connected)
            return ReadChannel();
    }

    void Driver::TryConnect()
    {
        const std::int64_t start = Platform::GetSteadyTickMs();
        // A null handle leaves the state at NoHandle, so the next tick tries again; failed
        // attempts are timed too.
        m_chHandle = m_createChannelCallback(m_log);
        m_tryConnectStats.Add(ElapsedMs(start));
        if (m_chHandle)
            Connected(m_chHandle->GetBuffLen());
    }

    void Driver::Connected(std::size_t buffLen)
    {
        ESS_ASSERT(buffLen > 0);
        m_log.Add(*BvLogV2::g_info, "Channel connected");
        SetState(State::Connected);
        m_owner.OnConnected(true, buffLen);
    }

    void Driver::ReadChannel()
    {
        ESS_ASSERT(m_chHandle != 0);
        if (ReadHeldBack())
            return;
        const std::int64_t start = Platform::GetSteadyTickMs();
        const IChannelHandle::ReadResult read = m_chHandle->Read();
        m_readStats.Add(ElapsedMs(start));
        if (read.code == IChannelHandle::ReadResult::c_closed)
            return Closed();
        if (read.code == IChannelHandle::ReadResult::c_data && !read.data.IsEmpty())
            m_owner.OnDataReceived(read.data);
    }

    void Driver::Closed()
    {
        // Released before the owner is told, so a send handled from here on reports Failed until a
        // later tick reconnects.
        m_chHandle.reset();
        SetState(State::NoHandle);
        m_log.Add(*BvLogV2::g_info, "Channel closed");
        m_owner.OnConnected(false, 0);
    }

    // Logs only when the answer changes, so a long pause gives one warning, not one per tick. With
    // a limit of 64 packets, 64 waiting pause reading and 63 resume it, provided the bytes are
    // below their limit too.
    bool Driver::ReadHeldBack()
    {
        const Backlog backlog = m_owner.ReceivedBacklog();
        const bool full = backlog.packets >= c_maxBacklogPackets || backlog.bytes >= c_maxBacklogBytes;
        if (full == m_readHeldBack)
            return full;
        m_readHeldBack = full;
        if (full)
            m_log.Add(*BvLogV2::g_warning, "Channel read paused: {} packets, {} bytes wait for the owner (limit {}, {})",
                      backlog.packets, backlog.bytes, c_maxBacklogPackets, c_maxBacklogBytes);
        else
            m_log.Add(*BvLogV2::g_info, "Channel read resumed");
        return full;
    }

    void Driver::SendData(const Utils::ByteArray& data, const SendResFn& done)
    {
        SendDataRes result = SendDataRes::Failed;
        // Declared after result, so it is destroyed first and passes on the final value when the
        // scope ends, whether or not Write was reached.
        const Utils::FuncRAII report([&result, &done]() { done(result); });
        if (m_chHandle && !data.IsEmpty())
            result = m_chHandle->Write(data);
    }
}

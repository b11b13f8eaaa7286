#pragma once
// The poller of the agent-side transport (VdiServer.h); private to that unit.
//
// Driver lives on the transport's own message thread, which owns it and destroys it when its loop
// ends. Every 50 ms: with no channel open it asks the create callback for one; with one open it
// reads it once. What it finds goes to its owner (IDriverToOwner), called on the driver's thread;
// the owner posts it on. The channel handle is used and destroyed on this thread only.
//
// States: Unknown until the posted initialisation, then NoHandle and Connected alternate as the
// channel opens and closes; Break is never entered.

#include <cstddef>
#include <memory>
#include <string>

#include "BvLogV2/Log.h"
#include "BvMeta/SmartEnum.h"
#include "Utils/ByteArray.h"
#include "Utils/IBasicInterface.h"
#include "Utils/StatisticElement.h"
#include "VdiCommon/VdiServer.h"
#include "iCore/MsgObject.h"
#include "iCore/MsgTimerEx.h"

namespace VdiCommon::VdiServerDetail
{
    BV_SMART_ENUM(State, (Unknown, 0), (NoHandle, 1), (Connected, 2), (Break, 3));

    using Stats = Utils::StatisticElement<int, long long, unsigned int>;

    // "N/A" for an empty series, else "Avg {} ms; min {} ms; max {} ms; last {} ms; sum {} ms, cnt {}".
    std::string GetStats(const Stats& stats);

    // Received packets posted to the owner's thread and not yet handled by it (the one in hand counts).
    struct Backlog
    {
        std::size_t packets;
        std::size_t bytes;
    };

    // What the driver tells its owner, on the driver's thread.
    class IDriverToOwner : public Utils::IBasicInterface
    {
    public:
        virtual void OnBreak() = 0;
        virtual void OnConnected(bool connected, std::size_t maxPacketSize) = 0;
        virtual void OnDataReceived(const Utils::ByteArray& data) = 0;
        // Any thread.
        virtual Backlog ReceivedBacklog() const = 0;
    };

    class Driver : public iCore::MsgObject
    {
    public:
        static constexpr int c_pollIntervalMs = 50;
        // No read while this many packets, or this many bytes, wait for the owner's thread.
        static constexpr std::size_t c_maxBacklogPackets = 64;
        static constexpr std::size_t c_maxBacklogBytes = 4 * 1024 * 1024;

        // On 'thread' (the driver's), which takes the driver over. Fatal "m_createChannelCallback"
        // when the callback is not set.
        Driver(iCore::MsgThread& thread, IDriverToOwner& owner, const BvLogV2::Log& parentLog,
               const CreateChannelFn& createChannel);
        // Logs both statistics, then closes an open channel.
        ~Driver() override;

        // Writes one packet (Failed without an open channel or for an empty packet) and calls
        // 'done' with the result, also when Write throws.
        void SendData(const Utils::ByteArray& data, const SendResFn& done);

    private:
        void Init();
        void SetState(State state);
        void OnTimer();
        void TryConnect();
        void Connected(std::size_t buffLen);
        void ReadChannel();
        void Closed();
        // Whether the owner's backlog holds reading back; logs when that starts and ends.
        bool ReadHeldBack();

        IDriverToOwner& m_owner;
        BvLogV2::Log m_log;
        CreateChannelFn m_createChannelCallback;
        iCore::MsgTimerEx m_timer;
        State m_state;
        std::unique_ptr<IChannelHandle> m_chHandle;
        Stats m_tryConnectStats;
        Stats m_readStats;
        bool m_readHeldBack = false;
    };
}

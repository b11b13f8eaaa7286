#pragma once
// Loses received channel packets on request, once, so that the session layer's recovery can be
// watched in a real deployment. Configured by the raw config.ini key "MbcAdapterLoss", an options
// map "dropAfterSec = <int>; dropWholePack = <bool>" (both required); without the key it does
// nothing. A part of the channel adapter (MbcAdapter.cpp), which offers it every received packet.
//
// Once "dropAfterSec" whole seconds have passed since construction, the emulator waits for a
// silence (a gap of at least 400 ms between two examined packets on the monotonic clock). Without
// "dropWholePack" it drops the packet that ends that silence and is done; with it that packet
// passes and every following one is dropped until the next silence, whose packet passes again.
//
// A key that is no well-formed options map, lacks an option or holds a value that does not
// convert is logged as an error and leaves the emulator inactive.
//
// Single-threaded: the adapter's message thread only.

#include <cstdint>

#include <boost/optional.hpp>

#include "BvLogV2/Log.h"

namespace AppUtils { class AppConfig; }
namespace Utils { class ByteArray; }

namespace VdiCommon
{
    class PacketLossEmulator
    {
    public:
        enum class State
        {
            WaitStartTime = 0,
            WaitSilence = 1,
            Dropping = 2,
            Completed = 3,
        };

        static constexpr std::int64_t c_silenceMs = 400;

        struct Config
        {
            int m_dropAfterSec = 0;
            bool m_dropWholePack = false;
        };

        // The options of an "MbcAdapterLoss" text; ESS::Exception with the reason for a text that
        // is no options map or lacks an option or a value that converts. Stateless.
        static Config ParseConfig(const std::string& text);

        // The log is "Dropper" under adapterLog; config null: inactive.
        PacketLossEmulator(const BvLogV2::Log& adapterLog, const AppUtils::AppConfig* config);

        bool Active() const { return m_dropAfterSec > 0; }
        // true: drop the packet. Called for each received, non-empty packet while Active().
        bool DropPacketImpl(const Utils::ByteArray& packet);

        State GetState() const { return m_state; }
        int DroppedCount() const { return m_dropped; }
        static const char* StateName(State state);

    private:
        // The packet's fate and the next state.
        bool Decide(bool endsSilence, std::int64_t now);

        BvLogV2::Log m_log;
        int m_dropAfterSec = 0;
        bool m_dropWholePack = false;
        State m_state = State::WaitStartTime;
        std::int64_t m_startMs;
        boost::optional<std::int64_t> m_prevPacketMs;
        int m_dropped = 0;
    };
}
